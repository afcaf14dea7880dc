/*
 * Turns each signal's largest magnitude into a power-of-two exponent, from which signals are
 * scaled and per-parameter exponents filled in.
 */
#include "numerics/problem_scale.h"

#include <algorithm>
#include <cmath>

#include "core/power_of_two.h"

namespace tf1::engine {

int exponent_of_largest(const std::vector<double>& v) {
    double largest = 0;
    for (const double x : v) largest = std::max(largest, std::abs(x));
    // Empty, all-zero or infinite input gives 0, no scaling; a NaN entry loses the std::max
    // comparison and is skipped.
    if (!(largest > 0) || !std::isfinite(largest)) return 0;
    int e = 0;
    // 6 = 0.75 * 2^3 gives e = 3.
    std::frexp(largest, &e);
    return e;
}

ProblemScale choose_scale(const std::vector<double>& u, const std::vector<double>& y) {
    return {exponent_of_largest(u), exponent_of_largest(y)};
}

std::vector<double> scaled_down(std::vector<double> v, int exponent) {
    scale_by_power_of_two(v, -exponent);
    return v;
}

std::vector<double> scaled_up(std::vector<double> v, int exponent) {
    scale_by_power_of_two(v, exponent);
    return v;
}

std::vector<int> param_exponents(Form form, const ProblemScale& scale) {
    std::vector<int> e(static_cast<std::size_t>(parameter_count(form)), scale.gain_exponent());
    // The last parameter stays unscaled in every form; back() needs at least one.
    e.back() = 0;
    return e;
}

}  // namespace tf1::engine
