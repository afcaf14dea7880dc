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
};

struct FopdtEquivalent {
    std::optional<Fopdt> model;
    std::string reason;  // why there is none
    std::string note;    // how a coefficient within its noise was read
};

// c of the formulas above, kept in [a, 1]: where the delayed input's step
// lands in the hold interval.
double hold_fraction(const Coefficients& c);

// theta and its gradient (the D Ts term is exact, so it drops out).
double dead_time(const Coefficients& c, double ts, std::size_t delay);
Gradient dead_time_gradient(const Coefficients& c, double ts);

// The decision whether a coefficient lies within its noise reads the
// classical covariance; both covariances give standard deviations.
// dead_time_shift (seconds) is added to the dead time read off the model
// before it is judged: the shift of a decimated record (decimation.h).
FopdtEquivalent fopdt_equivalent(Form form, const std::vector<double>& params, const Covariances& covariances,
                                 double ts, std::size_t delay, double t_quantile, double dead_time_shift = 0);

}  // namespace tf1::engine
