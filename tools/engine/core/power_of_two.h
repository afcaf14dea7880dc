// Scaling by a power of two as one multiplication.  x * 2^e rounds the exact
// product x 2^e once, in the current rounding mode, and so does std::ldexp:
// the two give the same bits whenever 2^e is itself a normal double
// (e in [-1022, 1023]).  The multiplication runs several times faster than
// the library call and vectorizes, which matters in the O(n) passes that
// scale every sample; outside that range the library call is kept.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

namespace tf1::engine {

constexpr bool power_of_two_is_normal(int e) { return e >= -1022 && e <= 1023; }

// 2^e for power_of_two_is_normal(e): the exponent field alone.
inline double power_of_two(int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

inline double times_power_of_two(double x, int e) {
    return power_of_two_is_normal(e) ? x * power_of_two(e) : std::ldexp(x, e);
}

// Each element times 2^e, as std::ldexp(x, e) gives it.
inline void scale_by_power_of_two(std::span<double> values, int e) {
    if (!power_of_two_is_normal(e)) {
        for (double& x : values) x = std::ldexp(x, e);
        return;
    }
    const double factor = power_of_two(e);
    for (double& x : values) x *= factor;
}

}  // namespace tf1::engine
