/*
 * Evaluates a gradient's quadratic form with a covariance on a rescaled gradient, and returns the
 * scale beside it.
 */
#include "readings/uncertainty_propagation.h"

#include <algorithm>
#include <cmath>

#include "numerics/dense.h"

namespace tf1::engine {

ScaledVariance scaled_variance(const std::vector<double>& gradient, const std::vector<double>& covariance) {
    double largest = 0;
    for (const double g : gradient) largest = std::max(largest, std::fabs(g));
    // An infinite gradient is handed back as the form, so the caller sees it.
    if (largest == 0 || !std::isfinite(largest)) return {1, largest == 0 ? 0 : largest};
    // For a largest entry of 6, e = 3 and the entry becomes 0.75.
    const int e = std::ilogb(largest) + 1;
    const std::size_t p = gradient.size();
    std::vector<double> g(p);
    for (std::size_t i = 0; i < p; ++i) g[i] = std::ldexp(gradient[i], -e);
    return {std::ldexp(1.0, e), quadratic_form(g, covariance)};
}

}  // namespace tf1::engine
