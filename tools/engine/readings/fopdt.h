// The continuous first-order-plus-dead-time equivalent K e^(-theta s)/(tau s + 1)
// of the sampled model.  With a zero-order hold, sample time Ts, a = e^(-Ts/tau)
// and the input delayed by D samples, the process gives exactly
//     y_k = a y_(k-1) + b0 u_(k-D) + b1 u_(k-D-1),
//     b0 = K (1 - c), b1 = K (c - a), c = e^(-(Ts - eps)/tau), theta = (D - 1) Ts + eps,
// so  K = (b0 + b1)/(1 + a1), tau = -Ts/ln(-a1),
//     theta = D Ts + tau ln c, c = 1 - b0 (1 + a1)/(b0 + b1),
// whenever 0 < -a1 < 1 and a <= c <= 1 (c = 1, b0 = 0, is the whole-sample
// dead time D Ts).  D = 0 with c < 1 gives a negative theta: the output
// answers within its own sample, which is refused with the reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "readings/derived.h"
#include "readings/first_order.h"

namespace tf1::engine {

struct Fopdt {
    Uncertain gain, time_constant, dead_time;
    // Their gradients in (b0, b1, a1), those of tau and theta at the sample
    // time divided by 2^ts_exponent (so that they stay finite at any Ts):
    // what the PI settings' standard deviations are propagated from.
    Gradient gain_gradient{}, time_constant_gradient{}, dead_time_gradient{};
    int ts_exponent = 0;
    // The two-parameter form (b1 = 0) has c = a: theta = (D - 1) Ts is fixed
    // by the delay, not estimated (its standard deviations are 0 exactly).
    bool dead_time_fixed = false;
    // c was taken as 1 (b0 against the gain's sign within its noise): theta
    // sits at D Ts, the longest the delay represents.
    bool dead_time_pinned = false;
    // theta's intervals were cut to what the delay represents, [(D - 1) Ts,
    // D Ts] (and at least 0), and widened to the dead times of the delays the
    // data cannot reject (those delays, in increasing order).
    bool dead_time_interval_cut = false;
    std::vector<std::size_t> dead_time_widened_for;
};

struct FopdtEquivalent {
    std::optional<Fopdt> model;
    std::string reason;  // why there is none
    std::string note;    // how a coefficient within its noise was read
};

// theta (its gradient, dead_time_gradient, is in first_order.h: the D Ts
// term is exact, so it drops out).
double dead_time(const Coefficients& c, double ts, std::size_t delay);

// The decision whether a coefficient lies within its noise reads the
// covariance the report advises (judge_robust: the robust one, when there is
// one); both covariances give standard deviations.  dead_time_shift
// (seconds) is added to the dead time read off the model before it is
// judged: the shift of a decimated record (decimation.h).
FopdtEquivalent fopdt_equivalent(Form form, const std::vector<double>& params, const Covariances& covariances,
                                 double ts, std::size_t delay, double t_quantile, double dead_time_shift = 0,
                                 bool judge_robust = false);

// The dead times [(D - 1) Ts, D Ts] + shift the delay D represents (the
// two-parameter form: (D - 1) Ts + shift only), never below 0.
Interval dead_time_range(Form form, double ts, std::size_t delay, double dead_time_shift);

}  // namespace tf1::engine
