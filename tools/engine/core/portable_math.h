// exp, log, pow, atan2, hypot and complex arithmetic made of +, -, *, /,
// sqrt, frexp and ldexp alone (each exact or correctly rounded by IEEE), so
// that they give the same bits on every platform: the C libraries' (glibc's,
// MinGW's, emscripten's) differ in the last bit for some arguments, and
// std::complex's division is a different algorithm in each compiler's
// runtime.  What the loop check and the tuned loop's responses compute with
// these is then the same in the command, the page and every build.  Within
// a few units in the last place of the true value (portable_math_test.cpp).
#pragma once

#include <cmath>
#include <limits>

#include "core/sin_cos_pi.h"

namespace tf1::engine {
namespace portable_math_detail {

// ln 2 split so that k * kLn2High is exact for |k| < 2^11.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kSqrtHalf = 0.70710678118654752440;

}  // namespace portable_math_detail

// e^x: x = k ln 2 + r, |r| <= ln 2 / 2, e^r by its Taylor series to r^14.
inline double exp_portable(double x) {
    using namespace portable_math_detail;
    if (std::isnan(x)) return x;
    if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
    if (x < -745.2) return 0.0;
    const double k = std::round(x * kInvLn2);
    const double r = (x - k * kLn2High) - k * kLn2Low;
    double p = 1.0 / 87178291200.0;  // 1/14!
    for (const double c : {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                           1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                           1.0 / 6.0, 0.5})
        p = p * r + c;
    const double e = 1.0 + (r + r * (r * p));
    // In two steps, so that a result near the smallest doubles is rounded once.
    const int n = static_cast<int>(k);
    return n < -1000 ? std::ldexp(std::ldexp(e, n + 1000), -1000) : std::ldexp(e, n);
}

// ln x: x = 2^e m, sqrt(1/2) <= m < sqrt(2), ln m = 2 atanh s, s = (m - 1)/(m + 1).
inline double log_portable(double x) {
    using namespace portable_math_detail;
    if (std::isnan(x) || x < 0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return -std::numeric_limits<double>::infinity();
    if (std::isinf(x)) return x;
    int e = 0;
    double m = std::frexp(x, &e);  // exact, subnormals included
    if (m < kSqrtHalf) {
        m *= 2;
        --e;
    }
    const double s = (m - 1) / (m + 1), z = s * s;
    double p = 1.0 / 23;  // atanh s = s (1 + z/3 + z^2/5 + ... + z^11/23), |s| < 0.1716
    for (int k = 21; k >= 3; k -= 2) p = p * z + 1.0 / k;
    const double ln_m = 2 * s + 2 * s * (z * p);
    return e * kLn2High + (e * kLn2Low + ln_m);
}

// a^y for a > 0 (the loop check's hold fraction c = a^(1 - f)).
inline double pow_portable(double a, double y) {
    if (y == 0) return 1.0;
    if (a == 1) return 1.0;
    return exp_portable(y * log_portable(a));
}

// sqrt(x^2 + y^2) without overflow.
inline double hypot_portable(double x, double y) {
    x = std::abs(x);
    y = std::abs(y);
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
    const double big = x > y ? x : y, small = x > y ? y : x;
    if (big == 0) return 0.0;
    const double r = small / big;
    return big * std::sqrt(1 + r * r);
}

// atan t for 0 <= t <= 1: below tan(pi/12) by its series, else by
// atan t = pi/6 + atan((sqrt(3) t - 1)/(t + sqrt(3))).
inline double atan_unit(double t) {
    constexpr double kSqrt3 = 1.73205080756887729353, kTanPi12 = 0.26794919243112270647;
    double shift = 0;
    if (t > kTanPi12) {
        t = (kSqrt3 * t - 1) / (t + kSqrt3);
        shift = sin_cos_pi_detail::kPi / 6;
    }
    const double z = t * t;
    double p = -1.0 / 31;  // atan t = t (1 - z/3 + z^2/5 - ...), |t| <= 0.268: z^15 below 1e-17
    for (int k = 29; k >= 3; k -= 2) p = p * z + ((k / 2) % 2 == 0 ? 1.0 : -1.0) / k;
    return shift + (t + t * (z * p));
}

// The angle of (x, y) in (-pi, pi].
inline double atan2_portable(double y, double x) {
    constexpr double kPi = sin_cos_pi_detail::kPi;
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
    const double ax = std::abs(x), ay = std::abs(y);
    if (ax == 0 && ay == 0) return std::signbit(x) ? std::copysign(kPi, y) : std::copysign(0.0, y);
    double a;
    if (std::isinf(ax) || std::isinf(ay)) {
        a = std::isinf(ax) && std::isinf(ay) ? kPi / 4 : std::isinf(ay) ? kPi / 2 : 0.0;
    } else {
        a = ay <= ax ? atan_unit(ay / ax) : kPi / 2 - atan_unit(ax / ay);
    }
    if (std::signbit(x)) a = kPi - a;
    return std::copysign(a, y);
}

// A complex number whose every operation is spelled out (std::complex's
// division differs between compilers' runtimes).
struct PortableComplex {
    double re = 0, im = 0;
};

inline PortableComplex operator+(PortableComplex a, PortableComplex b) { return {a.re + b.re, a.im + b.im}; }
inline PortableComplex operator-(PortableComplex a, PortableComplex b) { return {a.re - b.re, a.im - b.im}; }
inline PortableComplex operator*(PortableComplex a, PortableComplex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline PortableComplex operator*(double s, PortableComplex a) { return {s * a.re, s * a.im}; }
// Smith's division: scaled by the larger part of the divisor.
inline PortableComplex operator/(PortableComplex a, PortableComplex b) {
    if (std::abs(b.re) >= std::abs(b.im)) {
        const double r = b.im / b.re, d = b.re + b.im * r;
        return {(a.re + a.im * r) / d, (a.im - a.re * r) / d};
    }
    const double r = b.re / b.im, d = b.re * r + b.im;
    return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}
inline double abs(PortableComplex a) { return hypot_portable(a.re, a.im); }
inline double arg(PortableComplex a) { return atan2_portable(a.im, a.re); }

// e^(-j pi x): the unit circle at x half-turns, argument exact.
inline PortableComplex unit_at_half_turns(double x) { return {cos_pi(x), -sin_pi(x)}; }

}  // namespace tf1::engine
