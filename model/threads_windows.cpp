// Threads of a call on Windows, from kernel32.dll alone (no C runtime):
// CreateThread, WaitForSingleObject, GetExitCodeThread, CloseHandle;
// TF1_THREADS by GetEnvironmentVariableA; the processors by
// GetProcessAffinityMask (GetSystemInfo if it cannot be read).
// A new Windows thread starts in the default floating-point state, so each
// takes the caller's control state explicitly.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "thread_groups.h"
#include "thread_request.h"
#include "threads.h"

namespace tf1::model {
namespace {

// The parts' frames are small: a reservation of 256 KiB is plenty.
constexpr SIZE_T kThreadStack = 256 * 1024;

DWORD WINAPI part_thread(LPVOID arg) {
    return run_one_part(*static_cast<const OnePart*>(arg));  // the thread's exit code
}

struct Win32Threads {
    using Handle = HANDLE;
    static bool start(const OnePart& p, HANDLE& thread) {
        thread = CreateThread(nullptr, kThreadStack, part_thread, const_cast<OnePart*>(&p),
                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        return thread != nullptr;
    }
    static unsigned join(HANDLE thread) {
        WaitForSingleObject(thread, INFINITE);
        DWORD flags = 0;
        GetExitCodeThread(thread, &flags);
        CloseHandle(thread);
        return flags;
    }
};

}  // namespace

unsigned thread_request() {
    char text[32];
    const DWORD length = GetEnvironmentVariableA("TF1_THREADS", text, sizeof text);
    // 0: not set, or empty; sizeof text or more: too long to be a count.
    if (length == 0 || length >= sizeof text) return 1;
    return read_thread_request(text);
}

unsigned processor_count() {
    // The process's mask within its processor group, as start /affinity or
    // a job object leaves it.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        unsigned count = 0;
        for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
        if (count > 0) return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

void run_parts(PartFn part, const void* job, unsigned parts) { run_parts_with<Win32Threads>(part, job, parts); }

}  // namespace tf1::model
