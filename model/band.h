// The exact band: where the oldest terms of an output provably change none
// of its bits, skip them.
//
// An output s_i adds its terms from j = 0 up, so the oldest terms, those of
// the largest lags, come first; for a decaying response they are far below
// the last bit of the sum.  Split the terms at j0: the prefix j < j0 (lags
// >= K) and the band j0 .. i.  After the prefix the running sum holds some
// double P, and the band's steps s <- w[i-j]*u[j] + s then take P to s_i.
// Each step is monotone in s in every rounding mode (and with flush-to-zero
// and denormals-are-zero), and the products do not depend on s, so the band
// is a monotone function f of its start.  With a bound T >= |P|:
//
//   f(-T) <= f(P) <= f(+T),
//
// and where f(-T) and f(+T) are the same finite nonzero double, f(P) is that
// double: the bits of the full sum.  (Zero needs care: -0 and +0 are equal
// as numbers, so a zero result is accepted only when the prefix is exactly
// zero, P = +-0: then T = 0, the two starts -0.0 and +0.0 are the only
// values P can take, and f of both is f(P).)  Everything else -- different
// results, a zero, an infinity or NaN, a prefix that is not finite or whose
// bound overflows -- is summed in full, from +0.0, by the kernel's own full
// loop.
//
// The bound.  W >= |w_k| for every lag k >= K of the response (band_tail,
// the largest of them, found once per convolution), U >= the largest |u_j|
// over the prefix (a running maximum as the outputs advance, so records
// that start flat get a small bound; 0 only where every u_j is +-0.0).  A product is at most W*U*(1 + 2^-52)
// + 2^-1074 in any rounding mode; m additions of such terms stay under
// m * max|term| * (1 + 2^-52)^m, and m < 2^32 makes that factor
// below 1 + 2^-19.  So
//
//   T = (W*U*4 + 2^-1020) * j0
//
// holds with room for the rounding of its own three operations in any mode
// (the 4 covers them and the growth; 2^-1020, a normal number that
// denormals-are-zero does not remove, covers products that underflow).  A
// T that is not finite gives no band.  Largest values are compared as the
// bits of |x|, which order like the numbers and put infinities and NaNs
// above every finite value, so finding them raises no exception flag.
//
// The same bits as the full sum; the exception flags a call raises may
// differ (a skipped subnormal product raises no underflow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convolution.h"

namespace tf1::model {

struct Band {
    std::size_t lags = 0;  // K; 0: no band, every output in full
    double tail = 0.0;     // W: the largest |w_k| over k >= K
};

// The band of a convolution of w (n values, written in full) whose response
// decays with the pole factor e: none where |e| >= 1 or e is NaN, or where
// the lags to keep leave too little to skip.  The one place that decides K.
Band choose_band(double e, const double* w, std::size_t n);

// The cost of one output of a banded convolution, in terms of the full sum
// (each band term is one multiplication and two additions, the band runs
// some outputs past its lags): what the threads split by.  0 without a band.
inline std::uint64_t band_output_cost(const Convolution& c) {
    return c.band_lags == 0 ? 0 : 2 * static_cast<std::uint64_t>(c.band_lags) + 96;
}

// The rest is compiled into each kernel with its instruction set, so it has
// internal linkage: the linker must not pick one kernel's copy for another.
namespace {

inline constexpr std::uint64_t kMagnitudeMask = 0x7fffffffffffffffULL;
inline constexpr std::uint64_t kInfinityBits = 0x7ff0000000000000ULL;

[[gnu::always_inline]] inline std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

[[gnu::always_inline]] inline double double_of(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// |x| as bits: ordered like |x|, infinity above every finite value and NaN above that.
[[gnu::always_inline]] inline std::uint64_t magnitude_bits(double x) { return bits_of(x) & kMagnitudeMask; }

}  // namespace

// A bound on the largest |u_j| over from <= j < end, as magnitude_bits, or
// at least m: 0 when every u_j is +-0.0, else at least the largest |u_j|
// (the largest top half of |u_j|'s bits with all low bits set: a bound
// within 2^-20 of it), at or above infinity's bits when one is infinite or
// NaN.  band.cpp, compiled once for the baseline: the kernels' threads call
// it on up to the whole record each, so it runs in vector code (SSE2 has
// compares of 32-bit integers, not of 64-bit ones).
std::uint64_t largest_magnitude(const double* u, std::size_t from, std::size_t end, std::uint64_t m);

namespace {

// The largest |u_j| over j < seen, advanced as the outputs advance.  A
// kernel's range that starts mid-record finds its own in one pass.
struct PrefixMagnitude {
    std::size_t seen = 0;
    std::uint64_t largest = 0;  // as magnitude_bits

    [[gnu::always_inline]] inline void advance_to(const double* u, std::size_t end) {
        if (end <= seen) return;
        largest = largest_magnitude(u, seen, end, largest);
        seen = end;
    }
};

// Where an output block's band starts, and the bound on its prefix.
struct BandStart {
    bool use = false;
    std::size_t from = 0;  // j0: the band's first term
    double bound = 0.0;    // T >= |the running sum after the prefix|; 0: the prefix is exactly +-0
};

// The band of the outputs first .. first + block - 1 (every one with lags
// >= c.band_lags in its prefix j < first - band_lags + 1), if one is worth
// running: its prefix must be longer than twice the band.
[[gnu::always_inline]] inline BandStart band_start(const Convolution& c, std::size_t first, std::size_t block,
                                                   PrefixMagnitude& prefix) {
    BandStart b;
    if (c.band_lags == 0 || first < 2 * (c.band_lags + block)) return b;
    b.from = first - c.band_lags + 1;
    prefix.advance_to(c.u, b.from);
    if (prefix.largest >= kInfinityBits) return b;  // an infinity or NaN among the prefix's inputs
    const std::uint64_t tail = magnitude_bits(c.band_tail);
    if (prefix.largest == 0 || tail == 0) {
        // Every prefix product is a zero times a finite value: a signed zero.
        b.use = true;
        return b;
    }
    const double t = (c.band_tail * double_of(prefix.largest) * 4.0 + 0x1p-1020) * static_cast<double>(b.from);
    if (magnitude_bits(t) >= kInfinityBits) return b;
    b.use = true;
    b.bound = t;
    return b;
}

// Whether the band's two sums, from -T and from +T, give the full sum's
// bits: the same bits, finite, and not zero unless the prefix is exactly
// zero (T = 0).  The vector kernels test their lanes by the same rule
// (lanes_agree in each kernel file).
[[gnu::always_inline]] inline bool band_agrees(double from_below, double from_above, double bound) {
    const std::uint64_t b = bits_of(from_below);
    if (b != bits_of(from_above)) return false;
    const std::uint64_t m = b & kMagnitudeMask;
    if (m >= kInfinityBits) return false;
    return m != 0 || bits_of(bound) == 0;
}

// One output in scalar code, banded where band_start allows: the scalar
// kernel and the vector kernels' single outputs.
[[gnu::always_inline]] inline double banded_or_full_sum(const Convolution& c, std::size_t i,
                                                        PrefixMagnitude& prefix) {
    const double* w = c.w;
    const double* u = c.u;
    const BandStart b = band_start(c, i, 1, prefix);
    if (b.use) {
        double below = -b.bound, above = b.bound;
        for (std::size_t j = b.from; j <= i; ++j) {
            const double p = w[i - j] * u[j];
            below = p + below;
            above = p + above;
        }
        if (band_agrees(below, above, b.bound)) return below;
    }
    double s = 0.0;
    for (std::size_t j = 0; j <= i; ++j) s = w[i - j] * u[j] + s;
    return s;
}

}  // namespace
}  // namespace tf1::model
