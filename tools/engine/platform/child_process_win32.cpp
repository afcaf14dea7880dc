// run_in_child on Windows, where a process cannot be copied: this program
// is started again with the hidden argument --child-task NAME IN OUT (two
// inherited pipe handles), runs the task NAME on the bytes from IN and writes
// its frames to OUT.  The parent waits for the process with the time limit
// and terminates it when the limit passes; a fault in the child ends it with
// the exception's code, which the parent reports.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

#include "core/errors.h"
#include "core/numbers.h"
#include "platform/child_frames.h"
#include "platform/child_process.h"
#include "platform/program_path.h"
#include "platform/win32_text.h"

namespace tf1::engine::platform {
namespace {

constexpr const char* kChildArgument = "--child-task";

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

std::string hex_code(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// The names of the exceptions a faulty plug-in raises.
const char* exception_name(DWORD code) {
    switch (code) {
        case 0xC0000005: return "access violation";
        case 0xC0000006: return "in-page error";
        case 0xC000001D: return "illegal instruction";
        case 0xC0000096: return "privileged instruction";
        case 0xC000008C: return "array bounds exceeded";
        case 0xC000008E: return "floating-point division by zero";
        case 0xC0000090: return "floating-point invalid operation";
        case 0xC0000091: return "floating-point overflow";
        case 0xC0000094: return "integer division by zero";
        case 0xC0000095: return "integer overflow";
        case 0xC00000FD: return "stack overflow";
        case 0xC0000409: return "stack buffer overrun";
        case 0x80000003: return "breakpoint";
        default: return "an unhandled exception";
    }
}

// An exit code that is an exception's code (severity "error", or a breakpoint),
// not a status the child chose.
bool is_exception_code(DWORD code) { return (code & 0xC0000000u) == 0xC0000000u || code == 0x80000003u; }

// In the child: a fault ends the process at once with the exception's code,
// without the system's error box or a debugger.
LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void write_all(HANDLE h, const char* p, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) ExitProcess(125);  // the parent is gone
        p += written;
        size -= written;
    }
}

std::string read_all(HANDLE h) {
    std::string bytes;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    return bytes;  // ends at the writer's close (ERROR_BROKEN_PIPE) or a failure
}

std::wstring quoted(const std::wstring& argument) {
    // CommandLineToArgvW's rules: backslashes double only before a quote.
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

std::wstring handle_text(HANDLE h) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(h)); }

HANDLE handle_from(const std::string& text) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(text)));
}

}  // namespace

std::vector<double> run_in_child(double timeout_seconds, const ChildTask& task, const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle in_read, in_write, out_read, out_write;
    // The input pipe holds the whole input, so writing it never waits.
    if (!CreatePipe(in_read.out(), in_write.out(), &inherit, static_cast<DWORD>(input.size() + 65536)) ||
        !CreatePipe(out_read.out(), out_write.out(), &inherit, 0) ||
        !SetHandleInformation(in_write.get(), HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0))
        throw std::runtime_error("cannot make a pipe: " + win32::error_text(GetLastError()));

    const std::wstring program = own_program_path().wstring();
    std::wstring command = quoted(program) + L" " + win32::wide(kChildArgument) + L" " + win32::wide(task.name) + L" " +
                           handle_text(in_read.get()) + L" " + handle_text(out_write.get());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
        throw std::runtime_error("cannot start a child process: " + win32::error_text(GetLastError()));
    Handle process(child.hProcess), thread(child.hThread);
    in_read.reset();
    out_write.reset();  // the child holds the only writer: its end ends the reading

    std::string bytes;
    std::thread reader([&] { bytes = read_all(out_read.get()); });
    const char* p = input.data();
    std::size_t left = input.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(in_write.get(), p, static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20)), &written, nullptr))
            break;  // the child has ended; its verdict follows
        p += written;
        left -= written;
    }
    in_write.reset();

    const double limit_ms = std::min(timeout_seconds * 1000.0, 4.0e9);
    const DWORD wait = WaitForSingleObject(process.get(), static_cast<DWORD>(std::max(limit_ms, 0.0)));
    const bool timed_out = wait == WAIT_TIMEOUT;
    if (timed_out) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    reader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);

    const frames::Received r = frames::parse(bytes);
    if (timed_out)
        throw PluginError("the plug-in did not answer within " + plain_number(timeout_seconds) + " s (in " + r.stage +
                          ")");
    if (!r.done && r.failure.empty() && is_exception_code(code))
        throw PluginError("the plug-in crashed in " + r.stage + " with exception " + hex_code(code) + " (" +
                          exception_name(code) + ")");
    return frames::outcome(r, "exit status " + std::to_string(code));
}

std::optional<int> run_child_task_if_asked(const std::vector<std::string>& arguments,
                                           const std::vector<ChildTask>& tasks) {
    if (arguments.size() != 5 || arguments[1] != kChildArgument) return std::nullopt;
    const auto task = std::find_if(tasks.begin(), tasks.end(), [&](const ChildTask& t) { return arguments[2] == t.name; });
    if (task == tasks.end()) return 125;
    HANDLE in = nullptr, out = nullptr;
    try {
        in = handle_from(arguments[3]);
        out = handle_from(arguments[4]);
    } catch (const std::exception&) {
        return 125;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_with_exception_code);
    const std::string input = read_all(in);
    CloseHandle(in);
    ChildReport report([out](const char* p, std::size_t size) { write_all(out, p, size); });
    int status = 0;
    try {
        task->run(input, report);
        report.done();
    } catch (const std::exception& e) {
        report.failed(e.what());
        status = 1;
    }
    CloseHandle(out);
    return status;
}

}  // namespace tf1::engine::platform
