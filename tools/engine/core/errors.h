// The kinds of failure the engine reports, and the one place that maps each
// kind to the exit status of the command (and the result code of the C
// interface).
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace tf1::engine {

// Every fit converged (or the check passed); a fit stopped without
// converging (or the check found a mismatch); a usage or input error; the
// plug-in cannot be loaded, lacks a function, crashed or hung.
enum ExitStatus : int { kSuccess = 0, kNotConverged = 1, kUsageOrInput = 2, kPluginFailure = 3 };

// A bad option value or combination; the message names the option, and
// option() gives its name (without dashes) to fronts that place the message
// beside it ("" when no one option is at fault).
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message, std::string option = {})
        : std::runtime_error(message), option_(std::move(option)) {}
    const std::string& option() const { return option_; }

private:
    std::string option_;
};

// A problem with the input data; the message is complete ("file:line:col:
// ..."), and file() names the data file it is about, for fronts that place
// the message beside it ("" when not known).
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message, std::string file = {})
        : std::runtime_error(message), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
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

// What an error is about, as a code for the fronts (the C interface's
// TF1E_ERROR_* are these numbers).
enum class ErrorKind : int { usage = 1, input = 2, output = 3, plugin = 4, other = 5 };

inline ErrorKind error_kind_of(const std::exception& e) {
    if (dynamic_cast<const UsageError*>(&e)) return ErrorKind::usage;
    if (dynamic_cast<const InputError*>(&e)) return ErrorKind::input;
    if (dynamic_cast<const OutputError*>(&e)) return ErrorKind::output;
    if (dynamic_cast<const PluginError*>(&e)) return ErrorKind::plugin;
    return ErrorKind::other;
}

// The option an error is about, by its name without dashes; "" for none.
inline std::string error_option(const std::exception& e) {
    const auto* usage = dynamic_cast<const UsageError*>(&e);
    return usage ? usage->option() : std::string();
}

// The data file an error is about; "" for none.
inline std::string error_file(const std::exception& e) {
    const auto* input = dynamic_cast<const InputError*>(&e);
    return input ? input->file() : std::string();
}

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
