#include "band.h"

#include <bit>

namespace tf1::model {

namespace {

// The lags kept: those whose response is above 2^-84 / n of its largest
// value.  Then T (band.h) is below 2^-80 of the largest product, and an
// output near that size has its band's two sums round apart only when it
// lies within about 2^-27 of its last bit of a rounding boundary.  Smaller
// outputs come closer and may be summed in full; a longer band would cost
// its length in every output.
constexpr double kTailFraction = 0x1p-84;

}  // namespace

static_assert(std::endian::native == std::endian::little, "the halves of a double are read in little-endian order");

std::uint64_t largest_magnitude(const double* u, std::size_t from, std::size_t end, std::uint64_t m) {
    // Signed: the top halves without their sign bits are below 2^31, and
    // SSE2 compares signed 32-bit integers only.
    std::int32_t top = static_cast<std::int32_t>(m >> 32);
    std::uint32_t any = static_cast<std::uint32_t>(m) | static_cast<std::uint32_t>(top);
    // The doubles as pairs of 32-bit halves, little-endian: the odd half
    // holds the sign and the exponent.
    using Half [[gnu::may_alias]] = std::uint32_t;
    const Half* halves = reinterpret_cast<const Half*>(u);
    for (std::size_t j = from; j < end; ++j) {
        const std::int32_t high = static_cast<std::int32_t>(halves[2 * j + 1] & 0x7fffffffu);
        top = high > top ? high : top;
        any |= halves[2 * j] | static_cast<std::uint32_t>(high);
    }
    if (any == 0) return 0;
    return static_cast<std::uint64_t>(top) << 32 | 0xffffffffu;
}

Band choose_band(double e, const double* w, std::size_t n) {
    // |e| < 1, which no NaN is.
    if (magnitude_bits(e) >= magnitude_bits(1.0)) return {};
    std::uint64_t top = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t b = magnitude_bits(w[k]);
        top = b > top ? b : top;
    }
    if (top >= kInfinityBits) return {};
    const std::uint64_t small = magnitude_bits(double_of(top) * kTailFraction / static_cast<double>(n));
    // The first lag K from which every value is small, scanning back from the end.
    std::size_t lags = n;
    std::uint64_t tail = 0;
    while (lags > 1) {
        const std::uint64_t b = magnitude_bits(w[lags - 1]);
        if (b > small) break;
        tail = b > tail ? b : tail;
        --lags;
    }
    // Worth it only where most terms of the long outputs are skipped.
    if (4 * lags > n) return {};
    return {lags, double_of(tail)};
}

}  // namespace tf1::model
