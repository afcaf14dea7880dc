// sin(pi x) and cos(pi x) from +, -, * and / (core/sin_cos_pi.h), in
// WebAssembly: exact where the true value is 0 or +-1, within 2 units in the
// last place elsewhere, measured against WebAssembly's 128-bit long double.
// (That the page's decimated fits are then the command's, bit for bit, is
// engine_test.js's.)
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/sin_cos_pi.h"

namespace {

using tf1::engine::cos_pi;
using tf1::engine::sin_pi;

TEST(SinCosPi, ExactAtTheTurnsQuarters) {
    for (const double k : {0.0, 1.0, -1.0, 2.0, 7.0, -40.0, 0x1p51, 0x1p52 + 1, 0x1p60}) {
        EXPECT_EQ(sin_pi(k), 0.0) << k;
        EXPECT_EQ(std::signbit(sin_pi(k)), std::signbit(k)) << k;
        EXPECT_EQ(cos_pi(k), std::fmod(std::abs(k), 2.0) == 0 ? 1.0 : -1.0) << k;
        if (std::abs(k) < 0x1p51) EXPECT_EQ(cos_pi(k + 0.5), 0.0) << k;
    }
    EXPECT_EQ(sin_pi(0.5), 1.0);
    EXPECT_EQ(sin_pi(-0.5), -1.0);
    EXPECT_EQ(sin_pi(1.5), -1.0);
    EXPECT_TRUE(std::isnan(sin_pi(HUGE_VAL)));
    EXPECT_TRUE(std::isnan(cos_pi(std::numeric_limits<double>::quiet_NaN())));
}

// The true value from the same exact reduction, in 128-bit arithmetic.
long double reference(bool cosine, double x) {
    const long double pi = 3.14159265358979323846264338327950288419716939937510L;
    const long double r = static_cast<long double>(x) - 2.0L * std::round(0.5 * x);  // exact
    if (!cosine) {
        const long double a = std::abs(r);
        return (r < 0 ? -1.0L : 1.0L) * std::sin(pi * (a > 0.5L ? 1.0L - a : a));
    }
    long double a = std::abs(r), sign = 1.0L;
    if (a > 0.5L) {
        a = 1.0L - a;
        sign = -1.0L;
    }
    return sign * (a <= 0.25L ? std::cos(pi * a) : std::sin(pi * (0.5L - a)));
}

TEST(SinCosPi, WithinTwoUnitsInTheLastPlace) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> turn(-1.0, 1.0), far(-3000.0, 3000.0);
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
        const double x = i % 3 == 0 ? turn(random) : i % 3 == 1 ? far(random) : std::ldexp(turn(random), -(i % 50));
        for (const bool cosine : {false, true}) {
            const long double want = reference(cosine, x);
            if (want == 0) continue;
            const double got = cosine ? cos_pi(x) : sin_pi(x);
            const double w = static_cast<double>(want);
            const double ulp = std::nextafter(std::abs(w), HUGE_VAL) - std::abs(w);
            const double error = static_cast<double>(std::abs(static_cast<long double>(got) - want)) / ulp;
            worst = std::max(worst, error);
            ASSERT_LE(error, 2.0) << (cosine ? "cos_pi(" : "sin_pi(") << x << ")";
        }
    }
    std::printf("largest error %.3f units in the last place\n", worst);
}

}  // namespace
