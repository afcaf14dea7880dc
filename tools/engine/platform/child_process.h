// Work that may crash or hang (a plug-in under test), run in a child
// process: a crash or a hang becomes a verdict instead of the end of the
// program that asked.
//
// The work is a named task with its input as bytes, so that it can run in a
// child made by fork (POSIX) or in this program started afresh with a hidden
// argument (Windows, where a process cannot be copied): such a program calls
// run_child_task_if_asked first thing in main.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tf1::engine::platform {

// What the child tells its parent through the pipe.
class ChildReport {
public:
    explicit ChildReport(std::function<void(const char*, std::size_t)> write) : write_(std::move(write)) {}
    // What the child is about to do ("dllfunc1"): named in the verdict if it
    // never comes back.
    void stage(const std::string& what);
    // Results, in order; the parent receives them concatenated.
    void send(const std::vector<double>& values);
    // The end of the work, and a failure that ended it (an exception's text).
    void done();
    void failed(const std::string& what);

private:
    void frame(char tag, const void* data, std::size_t size);
    std::function<void(const char*, std::size_t)> write_;
};

struct ChildTask {
    const char* name;  // finds the task again in a child started afresh
    void (*run)(const std::string& input, ChildReport& report);
};

// Runs task.run(input, report) in a child process and returns what it sent.
// Throws PluginError "the plug-in crashed in <stage> with signal N (...)"
// (POSIX) or "... with exception 0xC0000005 (access violation)" (Windows)
// when the child dies of a fault, and "the plug-in did not answer within T s
// (in <stage>)" when it runs longer than timeout_seconds (it is then
// killed); std::runtime_error with the text of an exception the task threw.
// Only for single-threaded callers: on POSIX the child is a fork of this process.
std::vector<double> run_in_child(double timeout_seconds, const ChildTask& task, const std::string& input);

// When this process was started by run_in_child to run one of tasks, runs it
// and returns the exit status for main; nothing otherwise (always nothing on POSIX).
std::optional<int> run_child_task_if_asked(const std::vector<std::string>& arguments,
                                           const std::vector<ChildTask>& tasks);

// The task's input: numbers and text in a fixed binary layout (the child is
// this same program, so the layout needs no version).
class TaskInput {
public:
    void put(double v);
    void put(const std::vector<double>& v);
    void put(const std::string& s);
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads what TaskInput wrote, in the same order; throws std::runtime_error
// when the input is short.
class TaskInputReader {
public:
    explicit TaskInputReader(const std::string& bytes) : bytes_(bytes) {}
    double number();
    std::vector<double> numbers();
    std::string text();

private:
    void take(void* out, std::size_t size);
    const std::string& bytes_;
    std::size_t at_ = 0;
};

}  // namespace tf1::engine::platform
