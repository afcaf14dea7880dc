// The kinds of failure the engine reports, and the one place that maps each
// kind to the exit status of the command (and the result code of the C
// interface).
#pragma once

#include <exception>
#include <new>
#include <string>
#include <stdexcept>

namespace tf1::engine {

// Every fit converged (or the check passed); a fit stopped without
// converging (or the check found a mismatch); a usage or input error; the
// plug-in cannot be loaded, lacks a function, crashed or hung.
enum ExitStatus : int { kSuccess = 0, kNotConverged = 1, kUsageOrInput = 2, kPluginFailure = 3 };

// A bad option value or combination; the message names the option.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A problem with the input data; the message is complete ("file:line:col: ...").
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An output file or stream that cannot be written.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The plug-in cannot be loaded, or lacks one of the two functions.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message of a failure.  An allocation that failed is said in words
// (where it is known, the engine says what was too big: these are for the
// places that cannot know).
inline std::string message_of(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory";
    if (dynamic_cast<const std::length_error*>(&e)) return "a size too large to be held in memory";
    return e.what();
}

inline ExitStatus exit_status_of(const std::exception& e) {
    return dynamic_cast<const PluginError*>(&e) ? kPluginFailure : kUsageOrInput;
}

}  // namespace tf1::engine
