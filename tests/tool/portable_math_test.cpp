// exp, log, pow, atan2, hypot and complex division from +, -, *, /, sqrt
// (core/portable_math.h): within a few units in the last place of the true
// value (long double, at least 64 bits of mantissa here), exact where the
// value is, and the same bits on every platform: the results on a fixed set
// of arguments are hashed and the hash pinned to the one Linux x86-64 gives
// (this test runs on Windows under Wine and in WebAssembly too, where the C
// library's exp and log differ in the last bit for some arguments).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/portable_math.h"

namespace {

using namespace tf1::engine;

double ulps(double got, long double want) {
    const double w = static_cast<double>(want);
    if (w == 0) return got == 0 ? 0 : HUGE_VAL;
    const double ulp = std::nextafter(std::abs(w), HUGE_VAL) - std::abs(w);
    return static_cast<double>(std::abs(static_cast<long double>(got) - want) / ulp);
}

// Deterministic arguments from integer arithmetic: the same on every platform.
struct Arguments {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    double next(double lo, double hi) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * (static_cast<double>(state >> 11) * 0x1p-53);
    }
};

TEST(PortableMath, WithinAFewUnitsInTheLastPlace) {
    Arguments a;
    double worst_exp = 0, worst_log = 0, worst_atan = 0, worst_hypot = 0;
    for (int i = 0; i < 100000; ++i) {
        const double x = a.next(-700, 700);
        worst_exp = std::max(worst_exp, ulps(exp_portable(x), std::exp(static_cast<long double>(x))));
        const double mantissa = a.next(0.5, 1.0);
        const int e = static_cast<int>(a.next(-1070, 1020));
        const double p = std::ldexp(mantissa, e);
        // Near the smallest doubles the true value as ln m + e ln 2 of p's
        // exact parts (32-bit MinGW's long double log is far off there).
        int pe = 0;
        const double pm = std::frexp(p, &pe);
        const long double ln2 = 0.693147180559945309417232121458176568L;
        const long double want = e < -1000 ? std::log(static_cast<long double>(pm)) + pe * ln2
                                           : std::log(static_cast<long double>(p));
        worst_log = std::max(worst_log, ulps(log_portable(p), want));
        const double u = a.next(-3, 3), v = a.next(-3, 3);
        worst_atan = std::max(worst_atan, ulps(atan2_portable(v, u), std::atan2(static_cast<long double>(v),
                                                                                 static_cast<long double>(u))));
        worst_hypot = std::max(worst_hypot, ulps(hypot_portable(u, v), std::hypot(static_cast<long double>(u),
                                                                                   static_cast<long double>(v))));
    }
    EXPECT_LE(worst_exp, 2.0);
    EXPECT_LE(worst_log, 2.0);
    EXPECT_LE(worst_atan, 4.0);  // the reduction by pi/6 rounds twice more
    EXPECT_LE(worst_hypot, 2.0);
}

TEST(PortableMath, EdgesAndExactValues) {
    EXPECT_EQ(exp_portable(0), 1.0);
    EXPECT_EQ(log_portable(1), 0.0);
    EXPECT_EQ(log_portable(0), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(log_portable(-1)));
    EXPECT_EQ(exp_portable(800), HUGE_VAL);
    EXPECT_EQ(exp_portable(-800), 0.0);
    EXPECT_GT(exp_portable(-740), 0.0);  // a subnormal
    EXPECT_NEAR(exp_portable(-740) / std::exp(-740.0), 1.0, 1e-10);
    EXPECT_EQ(pow_portable(0.3, 0), 1.0);
    EXPECT_EQ(pow_portable(1, 7.5), 1.0);
    EXPECT_EQ(atan2_portable(0.0, 1.0), 0.0);
    EXPECT_EQ(atan2_portable(0.0, -1.0), sin_cos_pi_detail::kPi);
    EXPECT_EQ(atan2_portable(-0.0, -1.0), -sin_cos_pi_detail::kPi);
    EXPECT_EQ(atan2_portable(1.0, 0.0), sin_cos_pi_detail::kPi / 2);
    EXPECT_EQ(hypot_portable(3, 4), 5.0);
    EXPECT_EQ(hypot_portable(0x1p1000, 0x1p1000), std::sqrt(2.0) * 0x1p1000);
    // Smith's division: (1 + 2j)/(3 - 4j) = (-1 + 2j)/5, and no overflow far out.
    const PortableComplex q = PortableComplex{1, 2} / PortableComplex{3, -4};
    EXPECT_NEAR(q.re, -0.2, 1e-16);
    EXPECT_NEAR(q.im, 0.4, 1e-16);
    const PortableComplex big = PortableComplex{0x1p1000, 0x1p1000} / PortableComplex{0x1p1010, 0x1p1010};
    EXPECT_EQ(big.re, 0x1p-10);
    EXPECT_EQ(big.im, 0.0);
}

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

TEST(PortableMath, SameBitsOnEveryPlatform) {
    // FNV-1a over the bits of every result.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&](double v) {
        h ^= bits(v);
        h *= 0x100000001b3ULL;
    };
    Arguments a;
    for (int i = 0; i < 20000; ++i) {
        const double x = a.next(-50, 50), p = a.next(1e-9, 1e3), y = a.next(-2, 2), w = a.next(-2, 2);
        mix(exp_portable(x));
        mix(log_portable(p));
        const double base = a.next(0.01, 0.999), exponent = a.next(0, 1);  // in this order on every compiler
        mix(pow_portable(base, exponent));
        mix(atan2_portable(y, w));
        mix(hypot_portable(y, w));
        const PortableComplex q = PortableComplex{x, y} / PortableComplex{w, p};
        mix(q.re);
        mix(q.im);
    }
    std::printf("hash 0x%016llx\n", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0xcbfe91e82dfd026dULL);
}

}  // namespace
