/*
 * Parses single option values from text and words the messages for those it refuses. Each reader
 * returns a checked value or throws UsageError, mostly by way of refuse, which does not return.
 * OptionSpelling turns a bare option name into the form the front's user types, so the same
 * readers serve a command line and keyword arguments.
 */
#include "options/option_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/errors.h"
#include "core/numbers.h"

namespace tf1::engine {
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// "center initial:" is about --center.
std::string option_name(const std::string& name) { return name.substr(0, name.find(' ')); }

// The noreturn promise matters to the callers: option_choice ends with this call and has no return
// after it, and option_number reads its parsed value right after the branch that calls it.
[[noreturn]] void refuse(const OptionSpelling& spell, const std::string& name, const std::string& what,
                         const std::string& text) {
    throw UsageError(spell(name) + " must be " + what + ", got " + quoted(text), option_name(name));
}

// For 0 and 1, both open, this gives "greater than 0 and less than 1"; an infinite high drops the
// second half.
std::string range_text(double low, bool low_open, double high, bool high_open) {
    const bool no_high = std::isinf(high);
    std::string s = std::string(low_open ? "greater than " : "at least ") + plain_number(low);
    if (!no_high) s += std::string(high_open ? " and less than " : " and at most ") + plain_number(high);
    return s;
}

}  // namespace

std::string OptionSpelling::operator()(const std::string& name) const {
    std::string spelled = prefix + name;
    // Only the part after the prefix changes, so the dashes of a prefix survive; with no prefix,
    // max-iter becomes max_iter.
    if (underscores) std::replace(spelled.begin() + static_cast<std::ptrdiff_t>(prefix.size()), spelled.end(), '-', '_');
    return spelled;
}

std::string OptionSpelling::with_value(const std::string& name, const std::string& value, bool text) const {
    if (!prefix.empty()) return (*this)(name) + " " + value;
    return (*this)(name) + "=" + (text ? "'" + value + "'" : value);
}

std::string OptionSpelling::flag(const std::string& name) const {
    return prefix.empty() ? (*this)(name) + "=True" : (*this)(name);
}

double option_number(const OptionSpelling& spell, const std::string& name, const std::string& text, double low,
                     bool low_open, double high, bool high_open) {
    const std::string what = "a finite number " + range_text(low, low_open, high, high_open);
    const std::optional<double> v = parse_double(text);
    if (!v) {
        if (beyond_double_range(text)) refuse(spell, name, what + " (the value is beyond the range of a double)", text);
        refuse(spell, name, what, text);
    }
    const double x = *v;
    // The test for finiteness is needed beside the range: with an unbounded high, infinity would
    // pass x <= high.
    const bool ok = std::isfinite(x) && (low_open ? x > low : x >= low) && (high_open ? x < high : x <= high);
    if (!ok) refuse(spell, name, what, text);
    return x;
}

long long option_integer(const OptionSpelling& spell, const std::string& name, const std::string& text,
                         long long low, long long high) {
    const std::string what = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    long long v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
    if (first != last && *first == '+') ++first;
    // "-0" is no count: a sign where none is allowed.
    if (first != last && *first == '-' && low >= 0) refuse(spell, name, what, text);
    const auto [end, ec] = std::from_chars(first, last, v);
    // Comparing end with last refuses trailing characters, as in 12abc, and ec reports digits too
    // many for a long long.
    if (first == last || ec != std::errc() || end != last || v < low || v > high) refuse(spell, name, what, text);
    return v;
}

std::uint64_t option_seed(const OptionSpelling& spell, const std::string& name, const std::string& text) {
    const std::string what = "a whole number from 0 to 18446744073709551615";
    std::uint64_t v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Unlike option_integer, no sign is accepted, not even a plus.
    const bool digits_only = first != last && std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; });
    const auto [end, ec] = std::from_chars(first, last, v);
    if (!digits_only || ec != std::errc() || end != last) refuse(spell, name, what, text);
    return v;
}

std::string option_choice(const OptionSpelling& spell, const std::string& name, const std::string& text,
                          const std::vector<std::string>& choices) {
    std::string list;
    for (const std::string& c : choices) {
        if (c == text) return c;
        // The list grows during the search, so it is complete exactly when no choice matched and
        // the message needs it.
        list += (list.empty() ? "" : ", ") + c;
    }
    refuse(spell, name, "one of " + list, text);
}

std::vector<double> option_list(const OptionSpelling& spell, const std::string& name, const std::string& text) {
    try {
        return parse_double_list(text);
    } catch (const std::invalid_argument& e) {
        throw UsageError(spell(name) + ": " + e.what(), name);
    }
}

}  // namespace tf1::engine
