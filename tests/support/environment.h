// Setting an environment variable for the plug-in's next calls (TF1_THREADS),
// by the system's own interface: the Windows DLL reads the process's
// environment block, not a C runtime's copy of it.  Only while no other
// thread of the program runs.
#pragma once

namespace tf1::test {

// value null: the variable is removed.
void set_environment(const char* name, const char* value);

// Sets the variable for the life of the object, then removes it (the tests
// and benchmarks run without it otherwise).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) { set_environment(name, value); }
    ~ScopedEnvironment() { set_environment(name_, nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

}  // namespace tf1::test
