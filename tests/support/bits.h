// Comparing doubles by their bits.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tf1::test {

inline std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// A signalling NaN with a payload, to see that a value is copied and not computed.
inline double signalling_nan() { return from_bits(0x7ff0000000000badULL); }

enum class NanMatch { any, exact };

inline bool same_value(double a, double b, NanMatch nan) {
    if (nan == NanMatch::any && std::isnan(a) && std::isnan(b)) return true;
    return bits_of(a) == bits_of(b);
}

// Equal bit for bit, except that any NaN matches any NaN from element
// `exact_prefix` on (the leading elements must match exactly).
::testing::AssertionResult same_bits(const std::vector<double>& actual,
                                     const std::vector<double>& expected,
                                     std::size_t exact_prefix = 0);

}  // namespace tf1::test
