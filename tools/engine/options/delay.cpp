/*
 * Reads the input delay as a fixed number of samples or as a search up to a maximum, and shifts an
 * input series by a given delay.
 */
#include "options/delay.h"

#include <algorithm>

#include "core/errors.h"

namespace tf1::engine {

DelayChoice read_delay_option(const OptionSpelling& spell, const std::string& name, const std::string& text) {
    constexpr long long kLargest = 2147483646;  // n is a 32-bit count
    DelayChoice d;
    if (text == "auto") {
        d.automatic = true;
        d.max = kDefaultDelayMax;
        return d;
    }
    if (text.rfind("auto:", 0) == 0) {
        d.automatic = true;
        d.max = static_cast<std::size_t>(option_integer(spell, name, text.substr(5), 1, kLargest));
        d.max_given = true;
        return d;
    }
    // Signs and words stop here, so that their message can mention auto; option_integer is left to
    // refuse numbers that are too large.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        throw UsageError(spell(name) + " takes a number of samples (0 to " + std::to_string(kLargest) +
                         "), auto or auto:MAX, not '" + text + "'",
                         name);
    d.samples = static_cast<std::size_t>(option_integer(spell, name, text, 0, kLargest));
    return d;
}

// With delay 1, {1, 2, 3} becomes {0, 1, 2}; a delay of u.size() or more leaves only zeros.
std::vector<double> delayed_input(const std::vector<double>& u, std::size_t delay) {
    std::vector<double> out(u.size(), 0.0);
    for (std::size_t k = delay; k < u.size(); ++k) out[k] = u[k - delay];
    return out;
}

}  // namespace tf1::engine
