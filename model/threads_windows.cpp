// Threads of a call on Windows, from kernel32.dll alone (no C runtime):
// CreateThread, WaitForSingleObject, GetExitCodeThread, CloseHandle;
// TF1_THREADS by GetEnvironmentVariableA; the processors by GetSystemInfo.
// A new Windows thread starts in the default floating-point state, so each
// takes the caller's control state explicitly.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "fp_state.h"
#include "thread_request.h"
#include "threads.h"

namespace tf1::model {
namespace {

// The parts' frames are small: a reservation of 256 KiB is plenty.
constexpr SIZE_T kThreadStack = 256 * 1024;

// Parts [first, last) of a call; `control` is the caller's state without flags.
struct Span {
    PartFn part;
    const void* job;
    unsigned first, last;
    unsigned control;
};

void run_span(const Span& s);

DWORD WINAPI span_thread(LPVOID arg) {
    const Span& s = *static_cast<const Span*>(arg);
    write_fp_state(s.control);
    run_span(s);
    return read_fp_state() & kExceptionFlags;  // the thread's exit code
}

// The upper half on a new thread, the lower half here, split again until
// one part is left: threads start in a tree, log2(parts) deep, each frame
// holding one thread.
void run_span(const Span& s) {
    if (s.last - s.first <= 1) {
        if (s.first < s.last) s.part(s.job, s.first);
        return;
    }
    const unsigned middle = s.first + (s.last - s.first) / 2;
    Span upper{s.part, s.job, middle, s.last, s.control};
    const HANDLE thread = CreateThread(nullptr, kThreadStack, span_thread, &upper,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    run_span(Span{s.part, s.job, s.first, middle, s.control});
    if (!thread) return run_span(upper);
    WaitForSingleObject(thread, INFINITE);
    DWORD flags = 0;
    GetExitCodeThread(thread, &flags);
    CloseHandle(thread);
    raise_fp_flags(flags);
}

}  // namespace

unsigned thread_request() {
    char text[32];
    const DWORD length = GetEnvironmentVariableA("TF1_THREADS", text, sizeof text);
    // 0: not set, or empty; sizeof text or more: too long to be a count.
    if (length == 0 || length >= sizeof text) return 1;
    return read_thread_request(text);
}

unsigned processor_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

void run_parts(PartFn part, const void* job, unsigned parts) {
    run_span(Span{part, job, 0, parts, read_fp_state() & ~kExceptionFlags});
}

}  // namespace tf1::model
