#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>

#include "api/errors.h"
#include "options/option_values.h"

namespace tf1::engine {
namespace {

// Frames on the pipe: a tag byte, a 64-bit length, the bytes.
constexpr char kStage = 'S', kData = 'D', kFailure = 'E', kDone = 'Z';

void write_all(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(125);  // the parent is gone
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

struct Received {
    std::vector<double> data;
    std::string stage = "the plug-in's code", failure;
    bool done = false;
};

Received parse(const std::string& bytes) {
    Received r;
    std::size_t at = 0;
    while (at + 9 <= bytes.size()) {
        const char tag = bytes[at];
        std::uint64_t size = 0;
        std::memcpy(&size, bytes.data() + at + 1, sizeof size);
        if (size > bytes.size() - at - 9) break;  // cut off by the child's end
        const char* body = bytes.data() + at + 9;
        if (tag == kStage) r.stage.assign(body, size);
        if (tag == kFailure) r.failure.assign(body, size);
        if (tag == kData) {
            const std::size_t first = r.data.size();
            r.data.resize(first + size / sizeof(double));
            std::memcpy(r.data.data() + first, body, size / sizeof(double) * sizeof(double));
        }
        if (tag == kDone) r.done = true;
        at += 9 + size;
    }
    return r;
}

[[noreturn]] void child_main(int fd, const std::function<void(ChildReport&)>& work) {
    // A fault in the plug-in must end the child with its own signal, not in
    // a handler this process installed.
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, SIG_DFL);
    ChildReport report(fd);
    int status = 0;
    try {
        work(report);
        report.stage("");
        const char done = kDone;
        std::uint64_t zero = 0;
        write_all(fd, &done, 1);
        write_all(fd, reinterpret_cast<const char*>(&zero), sizeof zero);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        const char tag = kFailure;
        const std::uint64_t size = what.size();
        write_all(fd, &tag, 1);
        write_all(fd, reinterpret_cast<const char*>(&size), sizeof size);
        write_all(fd, what.data(), what.size());
        status = 1;
    }
    _exit(status);  // no atexit handlers, no flushing of the parent's buffers
}

}  // namespace

void ChildReport::frame(char tag, const void* data, std::size_t size) {
    const std::uint64_t length = size;
    write_all(fd_, &tag, 1);
    write_all(fd_, reinterpret_cast<const char*>(&length), sizeof length);
    write_all(fd_, static_cast<const char*>(data), size);
}

void ChildReport::stage(const std::string& what) { frame(kStage, what.data(), what.size()); }

void ChildReport::send(const std::vector<double>& values) {
    frame(kData, values.data(), values.size() * sizeof(double));
}

std::vector<double> run_in_child(double timeout_seconds, const std::function<void(ChildReport&)>& work) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0) {
        const int why = errno;
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error(std::string("cannot start a child process: ") + std::strerror(why));
    }
    if (pid == 0) {
        close(fds[0]);
        child_main(fds[1], work);
    }
    close(fds[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    std::string bytes;
    bool timed_out = false;
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // the deadline is checked above
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child has finished or died
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const Received r = parse(bytes);
    if (timed_out)
        throw PluginError("the plug-in did not answer within " + plain_number(timeout_seconds) + " s (in " + r.stage +
                          ")");
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        throw PluginError("the plug-in crashed in " + r.stage + " with signal " + std::to_string(sig) + " (" +
                          strsignal(sig) + ")");
    }
    if (!r.failure.empty()) throw std::runtime_error(r.failure);
    if (!r.done)
        throw PluginError("the plug-in's process ended in " + r.stage + " without a result (exit status " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    return r.data;
}

}  // namespace tf1::engine
