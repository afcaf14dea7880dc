/*
 * Draws random model calls from one generator: a length first, then the parameter selector, the
 * coefficients and the two series. All draws advance the same state, so adding, removing or
 * reordering one changes every later case for a given seed.
 */
#include "random_cases.h"

#include <cmath>
#include <limits>

namespace tf1::test {
namespace {

const double kSpecials[] = {
    0.0, -0.0, INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN(),
    0x1p-1074, -0x1p-1074, 0x1p-1030, -0x0.fffffffffffffp-1022, 0x1p-1022,
    1e300, -1e300, std::numeric_limits<double>::max(), 1.0, -1.0,
};

}  // namespace

double RandomCases::value(double special_rate) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A rate of 0.0 never picks a special, as no draw is below zero, but it still consumes one
    // draw.
    if (unit(rng_) < special_rate) {
        std::uniform_int_distribution<std::size_t> pick(0, std::size(kSpecials) - 1);
        return kSpecials[pick(rng_)];
    }
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-8, 8);
    // Scales by a power of two to spread magnitudes up to 256: 0.75 with exponent -3 gives
    // 0.09375.
    return std::ldexp(mantissa(rng_), exponent(rng_));
}

std::vector<double> RandomCases::series(std::size_t n, double special_rate) {
    std::vector<double> s(n);
    for (double& x : s) x = value(special_rate);
    return s;
}

RandomCase RandomCases::next(std::size_t max_n) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double size_draw = unit(rng_);
    std::size_t n;
    // The max_n tests keep each range non-empty: with max_n = 500, a draw of 0.95 falls to the
    // middle branch and gives 65 to 500. max_n must be at least 1.
    if (size_draw < 0.6 || max_n <= 64) {
        n = std::uniform_int_distribution<std::size_t>(1, std::min<std::size_t>(64, max_n))(rng_);
    } else if (size_draw < 0.93 || max_n <= 600) {
        n = std::uniform_int_distribution<std::size_t>(65, std::min<std::size_t>(600, max_n))(rng_);
    } else {
        n = std::uniform_int_distribution<std::size_t>(601, max_n)(rng_);
    }
    return of_length(n);
}

RandomCase RandomCases::of_length(std::size_t n) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    const std::int32_t selectors[] = {2, 3, 2, 3, 0, -5};
    RandomCase c;
    c.npar = selectors[std::uniform_int_distribution<int>(0, 5)(rng_)];
    // Half the cases have no specials in b0, b1, u or y, though a1 may still be one.
    const double special_rate = unit(rng_) < 0.5 ? 0.0 : 0.05;
    const double b0 = value(special_rate), b1 = value(special_rate);
    // A stable pole most of the time; sometimes |a1| > 1, which overflows
    // over long series, sometimes a special value.
    double a1;
    const double pole_draw = unit(rng_);
    if (pole_draw < 0.7) a1 = std::uniform_real_distribution<double>(-0.999, 0.999)(rng_);
    else if (pole_draw < 0.9) a1 = std::uniform_real_distribution<double>(1.0, 4.0)(rng_) * (unit(rng_) < 0.5 ? -1 : 1);
    else a1 = value(1.0);
    // Selectors 0 and -5 get three parameters, like 3; a1 is last in both forms.
    c.params = c.npar == 2 ? std::vector<double>{b0, a1} : std::vector<double>{b0, b1, a1};
    c.u = series(n, special_rate);
    c.y = series(n, special_rate);
    return c;
}

}  // namespace tf1::test
