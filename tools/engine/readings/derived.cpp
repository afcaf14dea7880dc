/*
 * Turns fitted parameters and their covariances into the pole, DC gain and time constant with
 * standard deviations. derived_quantities pairs each value with its gradient, and uncertain hands
 * that gradient to propagated_stderr once per covariance. Powers of two scale the intermediate
 * numbers into a double's range and are undone at the end. Intervals stay unset until
 * with_intervals is called on a result.
 */
#include "readings/derived.h"

#include <algorithm>
#include <cmath>

#include "readings/first_order.h"
#include "readings/uncertainty_propagation.h"

namespace tf1::engine {

// b0 comes first and a1 last in both forms, so only b1 depends on the form.
Coefficients coefficients_of(Form form, const std::vector<double>& params) {
    return {params.front(), b1_of(form, params), params.back()};
}

double Covariances::classical_stderr(std::size_t i) const {
    // Without exponents the matrix size gives p: 4 entries mean two parameters, any other size
    // three. The matrix must not be empty.
    const std::size_t p = exponents.empty() ? (classical.size() == 4 ? 2 : 3) : exponents.size();
    return std::ldexp(std::sqrt(classical[i * p + i]), exponent(i));
}

double Covariances::robust_stderr(std::size_t i) const {
    const std::size_t p = exponents.empty() ? (robust.size() == 4 ? 2 : 3) : exponents.size();
    return std::ldexp(std::sqrt(robust[i * p + i]), exponent(i));
}

std::optional<double> propagated_stderr(Form form, const Gradient& g, const std::vector<double>& covariance,
                                        const std::vector<int>& exponents) {
    // The gradient in the order of the form's parameter vector, in the
    // units the covariance is held in (g_i 2^e_i), divided by 2^shift so
    // that neither overflows: the variance is 2^(2 shift) times the form.
    std::vector<double> v =
        form == Form::two_parameter ? std::vector<double>{g[0], g[2]} : std::vector<double>{g[0], g[1], g[2]};
    // An empty covariance fails this check, so the result is no standard deviation rather than
    // zero.
    if (covariance.size() != v.size() * v.size()) return std::nullopt;
    auto unit = [&](std::size_t i) { return i < exponents.size() ? exponents[i] : 0; };
    int shift = 0;
    bool first = true;
    // shift becomes the largest binary exponent of the finite nonzero entries, and first lets a
    // negative one replace the initial 0. With v = {3, 0, 0.5} and units {4, 0, 0} the exponents
    // are 5 and -1, so shift is 5 and 3 becomes 3 * 2^(4 - 5) = 1.5.
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0 && std::isfinite(v[i]) && (first || std::ilogb(v[i]) + unit(i) > shift)) {
            shift = std::ilogb(v[i]) + unit(i);
            first = false;
        }
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::ldexp(v[i], unit(i) - shift);
    const ScaledVariance variance = scaled_variance(v, covariance);
    // Rounding can leave the form slightly below zero, which would make the square root NaN.
    const double sd = std::ldexp(variance.scale * std::sqrt(std::max(variance.form, 0.0)), shift);
    if (!std::isfinite(sd)) return std::nullopt;
    return sd;
}

Gradient pole_gradient() { return {0, 0, -1}; }

// At a1 = -1 these entries divide by zero, but the gain is then not finite either, and uncertain
// returns before using them.
Gradient dc_gain_gradient(const Coefficients& c) {
    const double d = 1 + c.a1;
    return {1 / d, 1 / d, -(c.b0 + c.b1) / (d * d)};
}

Uncertain uncertain(Form form, double value, const Gradient& g, const Covariances& covariances,
                    const std::string& reason_if_not_finite) {
    Uncertain u;
    if (!std::isfinite(value)) {
        u.reason = reason_if_not_finite;
        return u;
    }
    u.value = value;
    u.sd = propagated_stderr(form, g, covariances.classical, covariances.exponents);
    u.robust_sd = propagated_stderr(form, g, covariances.robust, covariances.exponents);
    return u;
}

Uncertain uncertain_in_seconds(Form form, double value, Gradient (*gradient)(const Coefficients&, double),
                               const Coefficients& c, double ts, const Covariances& covariances,
                               const std::string& reason_if_not_finite) {
    // For ts = 0.01, e is -7 and the gradient is taken at 1.28; the deviations are then multiplied
    // by 2^-7.
    const int e = std::ilogb(ts);
    Uncertain u = uncertain(form, value, gradient(c, std::ldexp(ts, -e)), covariances, reason_if_not_finite);
    if (u.sd) u.sd = std::ldexp(*u.sd, e);
    if (u.robust_sd) u.robust_sd = std::ldexp(*u.robust_sd, e);
    return u;
}

Uncertain with_intervals(Uncertain q, double t) {
    if (q.value && q.sd) q.interval = Interval{*q.value - t * *q.sd, *q.value + t * *q.sd};
    if (q.value && q.robust_sd) q.robust_interval = Interval{*q.value - t * *q.robust_sd, *q.value + t * *q.robust_sd};
    return q;
}

DerivedQuantities derived_quantities(Form form, const std::vector<double>& params, const Covariances& covariance,
                                     std::optional<double> sample_time) {
    const Coefficients c = coefficients_of(form, params);
    DerivedQuantities d;
    d.stable = std::abs(c.a1) < 1;
    d.pole = uncertain(form, -c.a1, pole_gradient(), covariance, "the pole is not finite");
    d.dc_gain = uncertain(form, (c.b0 + c.b1) / (1 + c.a1), dc_gain_gradient(c), covariance,
                          "a pole at 1 (an integrator) has no DC gain");
    if (sample_time) {
        const double pole = -c.a1;
        if (is_first_order_lag(pole))
            d.time_constant = uncertain_in_seconds(form, lag_time_constant(pole, *sample_time), time_constant_gradient, c,
                                                   *sample_time, covariance, "the time constant is not finite");
        else {
            // An engaged result with a reason tells a pole that is no lag from a missing sample
            // time, which leaves time_constant empty.
            d.time_constant = Uncertain{};
            d.time_constant->reason = std::string(kPoleNotLag) + ": no first-order time constant";
        }
    }
    return d;
}

}  // namespace tf1::engine
