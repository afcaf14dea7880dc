#include "readings/uncertainty_propagation.h"

#include <algorithm>
#include <cmath>

#include "numerics/dense.h"

namespace tf1::engine {
namespace {

std::optional<double> propagate(const std::vector<double>& gradient, const std::vector<double>& c) {
    const ScaledVariance v = scaled_variance(gradient, c);
    if (!std::isfinite(v.form) || v.form < 0) return std::nullopt;
    const double sd = v.scale * std::sqrt(v.form);
    if (!std::isfinite(sd)) return std::nullopt;
    return sd;
}

}  // namespace

ScaledVariance scaled_variance(const std::vector<double>& gradient, const std::vector<double>& covariance) {
    double largest = 0;
    for (const double g : gradient) largest = std::max(largest, std::fabs(g));
    if (largest == 0 || !std::isfinite(largest)) return {1, largest == 0 ? 0 : largest};
    const int e = std::ilogb(largest) + 1;
    const std::size_t p = gradient.size();
    std::vector<double> g(p);
    for (std::size_t i = 0; i < p; ++i) g[i] = std::ldexp(gradient[i], -e);
    return {std::ldexp(1.0, e), quadratic_form(g, covariance)};
}

DerivedStderr derived_stderr(Form form, const std::vector<double>& params, const std::vector<double>& covariance,
                             std::optional<double> sample_time) {
    DerivedStderr d;
    const std::size_t p = params.size();
    if (covariance.size() != p * p) return d;
    const double b0 = params.front(), b1 = b1_of(form, params), a1 = params.back();
    std::vector<double> g(p, 0.0);

    g.back() = -1;  // pole = -a1
    d.pole = propagate(g, covariance);

    if (1 + a1 != 0) {  // K = (b0 + b1) / (1 + a1)
        const double k = (b0 + b1) / (1 + a1);
        for (std::size_t i = 0; i + 1 < p; ++i) g[i] = 1 / (1 + a1);
        g.back() = -k / (1 + a1);
        d.dc_gain = propagate(g, covariance);
    }

    if (sample_time && -a1 > 0 && -a1 < 1) {  // tau = -Ts / ln(-a1); d tau / d a1 = Ts / (a1 ln^2(-a1))
        // At Ts / 2^e (exact), so that a Ts near the largest double does not overflow the gradient.
        const int e = std::ilogb(*sample_time);
        const double l = std::log(-a1);
        std::fill(g.begin(), g.end(), 0.0);
        g.back() = std::ldexp(*sample_time, -e) / (a1 * l * l);
        d.time_constant = propagate(g, covariance);
        if (d.time_constant) d.time_constant = std::ldexp(*d.time_constant, e);
    }
    return d;
}

}  // namespace tf1::engine
