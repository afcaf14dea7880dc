// Work that may crash or hang (a plug-in under test), run in a child
// process: a crash or a hang becomes a verdict instead of the end of the
// program that asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tf1::engine {

// What the child tells its parent through the pipe.
class ChildReport {
public:
    explicit ChildReport(int fd) : fd_(fd) {}
    // What the child is about to do ("dllfunc1"): named in the verdict if it
    // never comes back.
    void stage(const std::string& what);
    // Results, in order; the parent receives them concatenated.
    void send(const std::vector<double>& values);

private:
    void frame(char tag, const void* data, std::size_t size);
    int fd_;
};

// Runs work(report) in a forked child and returns what it sent.  Throws
// PluginError "the plug-in crashed in <stage> with signal N (...)" when the
// child dies of a signal, and "the plug-in did not answer within T s (in
// <stage>)" when it runs longer than timeout_seconds (it is then killed).
// Only for single-threaded callers: the child is a fork of this process.
std::vector<double> run_in_child(double timeout_seconds, const std::function<void(ChildReport&)>& work);

}  // namespace tf1::engine
