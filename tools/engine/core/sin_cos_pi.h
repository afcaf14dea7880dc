// sin(pi x) and cos(pi x) made of +, -, * and / alone, so that they give the
// same bits on every platform.  The C libraries' sin and cos do not: glibc's
// and emscripten's (musl's) differ in the last bit for some arguments, which
// would make a fit that designs a filter with them differ between the
// command and the page.  Within 2 units in the last place of the true value;
// the argument is reduced exactly (x is in half-turns, so no multiple of pi
// is ever subtracted).
#pragma once

#include <cmath>
#include <limits>

namespace tf1::engine {
namespace sin_cos_pi_detail {

constexpr double kPi = 3.141592653589793;

// Taylor series on |y| <= pi/4, where the first omitted term is below
// 1e-19 of the sum; Horner's rule in y^2.
inline double sin_near_zero(double y) {
    const double z = y * y;
    double s = 1.0 / 355687428096000.0;           // 1/17!
    s = s * z - 1.0 / 1307674368000.0;            // 1/15!
    s = s * z + 1.0 / 6227020800.0;               // 1/13!
    s = s * z - 1.0 / 39916800.0;                 // 1/11!
    s = s * z + 1.0 / 362880.0;                   // 1/9!
    s = s * z - 1.0 / 5040.0;                     // 1/7!
    s = s * z + 1.0 / 120.0;                      // 1/5!
    s = s * z - 1.0 / 6.0;                        // 1/3!
    return y + y * (z * s);
}

inline double cos_near_zero(double y) {
    const double z = y * y;
    double c = 1.0 / 6402373705728000.0;          // 1/18!
    c = c * z - 1.0 / 20922789888000.0;           // 1/16!
    c = c * z + 1.0 / 87178291200.0;              // 1/14!
    c = c * z - 1.0 / 479001600.0;                // 1/12!
    c = c * z + 1.0 / 3628800.0;                  // 1/10!
    c = c * z - 1.0 / 40320.0;                    // 1/8!
    c = c * z + 1.0 / 720.0;                      // 1/6!
    c = c * z - 1.0 / 24.0;                       // 1/4!
    c = c * z + 0.5;                              // 1/2!
    return 1.0 - z * c;
}

// r in [-1, 1], exactly x minus an even integer.
inline double reduce(double x) { return x - 2.0 * std::round(0.5 * x); }

// sin(pi r) for r in [0, 1/2]; 1/2 - r is exact there past 1/4.
inline double sin_half_turn(double r) {
    return r <= 0.25 ? sin_near_zero(kPi * r) : cos_near_zero(kPi * (0.5 - r));
}

}  // namespace sin_cos_pi_detail

inline double sin_pi(double x) {
    using namespace sin_cos_pi_detail;
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (std::abs(x) >= 0x1p52) return std::copysign(0.0, x);  // a whole number
    double r = reduce(x);                 // sin(pi x) = sin(pi r)
    const double sign = r < 0 ? -1.0 : 1.0;
    r = std::abs(r);                      // in [0, 1]
    if (r > 0.5) r = 1.0 - r;             // sin(pi (1 - r)) = sin(pi r), exact
    const double s = sin_half_turn(r);
    return r == 0 ? std::copysign(0.0, x) : sign * s;
}

inline double cos_pi(double x) {
    using namespace sin_cos_pi_detail;
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (std::abs(x) >= 0x1p53) return 1.0;  // an even number
    double r = std::abs(reduce(x));         // cos(pi x) = cos(pi |r|), |r| in [0, 1]
    double sign = 1.0;
    if (r > 0.5) {                          // cos(pi r) = -cos(pi (1 - r)), exact
        r = 1.0 - r;
        sign = -1.0;
    }
    if (r <= 0.25) return sign * cos_near_zero(kPi * r);
    const double t = 0.5 - r;               // cos(pi r) = sin(pi (1/2 - r)), exact
    return t == 0 ? 0.0 : sign * sin_near_zero(kPi * t);
}

}  // namespace tf1::engine
