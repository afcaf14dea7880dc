// Option values as the user gave them, as text, and the strict readers that
// turn them into numbers.  Both fronts hand their options over as text (the
// command as typed, the Python binding from its keyword arguments), so every
// value is checked once, here, with one set of messages.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/numbers.h"

namespace tf1::engine {

// Option name (without dashes) -> value as text.  Absent: not given.
using OptionValues = std::map<std::string, std::string>;

// How the front spells an option in messages: "--max-iter" for the command,
// "max_iter" for Python's keyword arguments.
struct OptionSpelling {
    std::string prefix = "--";
    bool underscores = false;  // "-" inside a name written as "_"
    std::string operator()(const std::string& name) const;
    // An option with its value as the user would write it: "--time none",
    // or for keywords "time='none'" (text) and "decimal_comma=True" (a flag).
    std::string with_value(const std::string& name, const std::string& value, bool text = true) const;
    std::string flag(const std::string& name) const;
};

// A finite double in [low, high] (each end open when asked); UsageError
// naming the option and the range in plain numbers otherwise.
double option_number(const OptionSpelling& spell, const std::string& name, const std::string& text, double low,
                     bool low_open, double high, bool high_open);

// An integer in [low, high].
long long option_integer(const OptionSpelling& spell, const std::string& name, const std::string& text,
                         long long low, long long high);

// An unsigned 64-bit integer (0 ... 2^64 - 1), decimal digits only.
std::uint64_t option_seed(const OptionSpelling& spell, const std::string& name, const std::string& text);

// One of `choices`.
std::string option_choice(const OptionSpelling& spell, const std::string& name, const std::string& text,
                          const std::vector<std::string>& choices);

// A comma-separated list of finite doubles.
std::vector<double> option_list(const OptionSpelling& spell, const std::string& name, const std::string& text);

}  // namespace tf1::engine
