#include "readings/fopdt.h"

#include <algorithm>
#include <cmath>

#include "text/text_format.h"

namespace tf1::engine {

double dead_time(const Coefficients& c, double ts, std::size_t delay) {
    // (D - 1) Ts + eps, eps = Ts + tau ln c = Ts (1 - ln c / ln a): exact at
    // the ends c = a (eps = 0) and c = 1 (eps = Ts).
    const double eps = ts * (1 - hold_log_ratio(c));
    return (static_cast<double>(delay) - 1) * ts + eps;
}

Gradient dead_time_gradient(const Coefficients& given, double ts) {
    // Taken at b0 and b1 divided by the power of two 2^k (exact) that
    // brings their sum to [1, 2), so that s^2 neither overflows nor
    // underflows for a gain far from 1; the b0 and b1 entries (in units of
    // 1 / gain) are divided by 2^k after.
    const double sum = given.b0 + given.b1;
    const int k = sum != 0 && std::isfinite(sum) ? std::ilogb(sum) : 0;
    const Coefficients c{std::ldexp(given.b0, -k), std::ldexp(given.b1, -k), given.a1};
    // theta = D Ts + tau ln c: dtheta = ln c dtau + tau dc / c.
    const double tau = lag_time_constant(-c.a1, ts);
    const Gradient dtau = time_constant_gradient(c, ts);
    const double s = c.b0 + c.b1;
    const double hold = hold_fraction(c);
    const Gradient dc = {-(1 + c.a1) * c.b1 / (s * s), (1 + c.a1) * c.b0 / (s * s), -c.b0 / s};
    Gradient g{};
    for (std::size_t i = 0; i < 3; ++i) g[i] = std::log(hold) * dtau[i] + tau * dc[i] / hold;
    g[0] = std::ldexp(g[0], -k);
    g[1] = std::ldexp(g[1], -k);
    return g;
}

FopdtEquivalent fopdt_equivalent(Form form, const std::vector<double>& params, const Covariances& covariances,
                                 double ts, std::size_t delay, double t_quantile, double dead_time_shift,
                                 bool judge_robust) {
    const Coefficients c = coefficients_of(form, params);
    const bool robust = judge_robust && !covariances.robust.empty();
    const std::vector<double>& covariance = robust ? covariances.robust : covariances.classical;
    const std::string interval_name = robust ? "robust 95% interval" : "95% interval";
    auto stderr_of = [&](std::size_t i) { return robust ? covariances.robust_stderr(i) : covariances.classical_stderr(i); };
    FopdtEquivalent e;
    const double a = -c.a1;
    if (!is_first_order_lag(a)) {
        if (!std::isfinite(a)) e.reason = "the pole is not finite";
        else if (a >= 1) e.reason = "the pole -a1 = " + g(a) + " is not inside the unit circle: the model is not stable (a first-order lag needs 0 < -a1 < 1)";
        else if (a == 0) e.reason = "the pole -a1 is 0: the model has no dynamics to give a time constant (a first-order lag needs 0 < -a1 < 1)";
        else e.reason = "the pole -a1 = " + g(a) + " is negative: the model oscillates from sample to sample, which no first-order lag does (it needs 0 < -a1 < 1, i.e. a1 < 0)";
        return e;
    }
    const double gain = (c.b0 + c.b1) / (1 + c.a1);
    if (!(gain != 0) || !std::isfinite(gain)) {
        e.reason = "the DC gain is " + g(gain) + ": no gain to scale a first-order lag";
        return e;
    }
    // a <= c <= 1 is b1 and b0 on the side of the gain, tested by sign.  A
    // coefficient on the other side but within its 95% interval of 0 is taken
    // at the end of [a, 1]: the dead time is then a whole number of samples.
    const double hold = 1 - c.b0 * (1 + c.a1) / (c.b0 + c.b1);
    const double sum = c.b0 + c.b1;
    const bool b0_wrong = c.b0 * sum < 0, b1_wrong = c.b1 * sum < 0;
    if (b0_wrong || b1_wrong) {
        const std::size_t index = b0_wrong ? 0 : 1;
        const double value = b0_wrong ? c.b0 : c.b1;
        const char* name = b0_wrong ? "b0" : "b1";
        const bool within = !covariance.empty() && form == Form::three_parameter &&
                            std::abs(value) <= t_quantile * stderr_of(index);
        if (!within) {
            e.reason = "c = 1 - b0 (1 + a1)/(b0 + b1) = " + g(hold) + " lies outside [a, 1] = [" + g(a) +
                       ", 1]: " + name + " = " + g(value) + " is against the sign of the gain beyond its " +
                       interval_name + ", so the response is not that of a first-order lag behind a dead time";
            return e;
        }
        e.note = std::string(name) + " = " + g(value) + " is against the sign of the gain but within its " +
                 interval_name + " of 0: c = " + g(hold) + " is taken as " + (b0_wrong ? "1" : "a") +
                 ", a dead time of a whole number of samples" +
                 (b0_wrong ? ": theta is pinned at D Ts, the longest dead time the delay represents" : "");
    }
    // The shift belongs to the dead time before it is judged: a decimated
    // model's coarse reading may be negative where the process's is not.
    double theta = dead_time(c, ts, delay) + dead_time_shift;
    bool pinned = hold_fraction(c) == 1.0;
    // With no delay, a b0 within its 95% interval of 0 is read as 0 (c = 1):
    // the output then answers from the next sample on, theta = 0.
    if (theta < 0 && !covariance.empty() && std::abs(c.b0) <= t_quantile * stderr_of(0)) {
        e.note = "b0 = " + g(c.b0) + " is within its " + interval_name + " of 0: c = " + g(hold) +
                 " is taken as 1, a dead time of a whole number of samples: theta is pinned at D Ts";
        theta = static_cast<double>(delay) * ts + dead_time_shift;
        pinned = true;
    }
    if (theta < 0) {
        e.reason = "the dead time comes out negative (" + g(theta) + " s) with no input delay: the output "
                   "answers within the sample it is measured in (b0 = " + g(c.b0) + ", so y_k already moves with "
                   "u_k), which means y_k is measured after u_k is applied, about " + g(-theta) + " s after if the "
                   "process has no dead time of its own. Check the sampling alignment: sample y just before the input "
                   "changes, or count that offset into the dead time, rather than reading a negative dead time";
        return e;
    }
    Fopdt f;
    f.gain = uncertain(form, gain, dc_gain_gradient(c), covariances, "the gain is not finite");
    f.time_constant = uncertain_in_seconds(form, lag_time_constant(a, ts), time_constant_gradient, c, ts, covariances,
                                           "the time constant is not finite");
    f.dead_time = uncertain_in_seconds(form, theta, dead_time_gradient, c, ts, covariances, "the dead time is not finite");
    f.ts_exponent = std::ilogb(ts);
    f.dead_time_pinned = pinned && form == Form::three_parameter;
    f.gain_gradient = dc_gain_gradient(c);
    f.time_constant_gradient = time_constant_gradient(c, std::ldexp(ts, -f.ts_exponent));
    f.dead_time_gradient = dead_time_gradient(c, std::ldexp(ts, -f.ts_exponent));
    if (form == Form::two_parameter && delay > 0) {
        // The gradient is 0 only up to rounding (theta = -Ts + D Ts whatever a1): the exact values.
        f.dead_time_fixed = true;
        f.dead_time.value = (static_cast<double>(delay) - 1) * ts + dead_time_shift;
        if (f.dead_time.sd) f.dead_time.sd = 0.0;
        if (f.dead_time.robust_sd) f.dead_time.robust_sd = 0.0;
        f.dead_time_gradient = Gradient{};
        e.note = "the two-parameter form (b1 = 0) fixes theta = (D - 1) Ts" +
                 std::string(dead_time_shift != 0 ? " + the decimation's shift" : "") + " = " +
                 g(*f.dead_time.value) + " s by the input delay: theta is not estimated (the three-parameter form "
                 "estimates it)";
    }
    // A sample time near the largest double can carry tau or theta past it.
    for (const Uncertain* q : {&f.gain, &f.time_constant, &f.dead_time})
        if (!q->value) {
            e.reason = q->reason + " (beyond the range of doubles at Ts = " + g(ts) + " s)";
            return e;
        }
    e.model = f;
    return e;
}

Interval dead_time_range(Form form, double ts, std::size_t delay, double dead_time_shift) {
    const double d = static_cast<double>(delay);
    const double low = (d - 1) * ts + dead_time_shift, high = form == Form::two_parameter ? low : d * ts + dead_time_shift;
    return {std::max(low, 0.0), std::max(high, 0.0)};
}

}  // namespace tf1::engine
