// run_in_child on POSIX: a forked child runs the task and writes frames to a
// pipe; the parent polls the pipe against the deadline and reads the
// child's end from waitpid.
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>

#include "core/errors.h"
#include "core/numbers.h"
#include "platform/child_frames.h"
#include "platform/child_process.h"

namespace tf1::engine::platform {
namespace {

void write_all(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(125);  // the parent is gone
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void child_main(int fd, const ChildTask& task, const std::string& input) {
    // A fault in the plug-in must end the child with its own signal, not in
    // a handler this process installed.
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, SIG_DFL);
    ChildReport report([fd](const char* p, std::size_t size) { write_all(fd, p, size); });
    int status = 0;
    try {
        task.run(input, report);
        report.done();
    } catch (const std::exception& e) {
        report.failed(e.what());
        status = 1;
    }
    _exit(status);  // no atexit handlers, no flushing of the parent's buffers
}

}  // namespace

std::vector<double> run_in_child(double timeout_seconds, const ChildTask& task, const std::string& input) {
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
        child_main(fds[1], task, input);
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
    const frames::Received r = frames::parse(bytes);
    if (timed_out)
        throw PluginError("the plug-in did not answer within " + plain_number(timeout_seconds) + " s (in " + r.stage +
                          ")");
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        throw PluginError("the plug-in crashed in " + r.stage + " with signal " + std::to_string(sig) + " (" +
                          strsignal(sig) + ")");
    }
    return frames::outcome(r, "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

std::optional<int> run_child_task_if_asked(const std::vector<std::string>&, const std::vector<ChildTask>&) {
    return std::nullopt;  // a child here is a fork, which never returns to main
}

}  // namespace tf1::engine::platform
