// The integrating process K_i e^(-theta s)/s read off the sampled model
// when its pole is 1 within its noise (the pole's 95% interval holds 1) or
// the user says so (--integrating).  With a zero-order hold, sample time Ts
// and the input delayed by D samples, the integrator gives exactly
//     y_k = y_(k-1) + b0 u_(k-D) + b1 u_(k-D-1),
//     b0 = K_i (Ts - phi), b1 = K_i phi, theta = (D - 1) Ts + phi, 0 <= phi <= Ts,
// so  K_i = (b0 + b1)/Ts (the slope of y per second per unit of u) and
//     theta = (D - 1) Ts + Ts b1/(b0 + b1): the first-order model's own
// reading at a1 = -1 (its dead time tends to this as the pole tends to 1).
// A time constant means nothing there and is withheld with the reason.
// PI settings by the SIMC rule for integrating processes (Skogestad, 2003),
//     Kc = 1 / (K_i (tau_c + theta_e)),  Ti = 4 (tau_c + theta_e),
// theta_e = theta + Ts/2, tau_c as for the first-order rule (pi_tuning.h),
// each checked in a loop with the integrator at Ts (loop_check.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "readings/derived.h"
#include "readings/pi_tuning.h"

namespace tf1::engine {

struct IntegratingProcess {
    Uncertain slope;      // K_i, units of y per second per unit of u
    Uncertain dead_time;  // theta, seconds
    bool dead_time_fixed = false;  // the two-parameter form: theta = (D - 1) Ts
    // The other delays the data cannot reject, whose slopes and dead times
    // the intervals were widened to cover.
    std::vector<std::size_t> widened_for;
};

// Another delay's integrator, read off its fit in the data's units.
struct PlausibleIntegrator {
    std::size_t delay = 0;
    double slope = 0, dead_time = 0;  // K_i per second, theta in seconds
};

struct IntegratingReading {
    std::string why;  // why the model is read as an integrator
    std::optional<IntegratingProcess> model;
    std::string reason;  // why there is none
    std::string note;    // how a coefficient within its noise was read
    std::string time_constant_reason;  // why tau is not given
    // A coefficient against the slope's sign beyond its 95% interval, read
    // as 0 under --integrating: the dead time is not one to tune on.
    bool dead_time_loose = false;
};

// Whether the pole's 95% interval holds 1.
bool pole_interval_holds_one(const Uncertain& pole);

// A record of n samples cannot tell a pole within 1/(kRecordLengths n) of 1
// from 1: a time constant (beyond 1, a doubling time) of more than
// kRecordLengths record lengths bends the ramp by under 1/(2 kRecordLengths)
// of its rise over the record.
inline constexpr double kRecordLengths = 10;

// Why the pole reads as an integrator's: its 95% interval holds 1 or comes
// within 1/(kRecordLengths n) of it; empty when it does not (n = 0: the
// interval alone).
std::string integrator_pole_why(const Uncertain& pole, std::size_t n);

// The same from a1 = -pole and its standard deviation:
// |a1 + 1| <= t sd + 1/(kRecordLengths n).
bool pole_within_noise_of_one(double a1, double sd, double t_quantile, std::size_t n);

// asked: the model is known to be an integrator (--integrating, or its pole
// reads as one), so a coefficient against the slope's sign beyond its 95%
// interval is read as 0 too, with a note (the delay may be off by one) and
// no PI settings on that dead time; otherwise it means no reading.
IntegratingReading integrating_reading(Form form, const std::vector<double>& params, const Covariances& covariances,
                                       double ts, std::size_t delay, double t_quantile, double dead_time_shift,
                                       std::string why, bool asked = false);

// Widens the intervals of K_i and theta to cover the slopes and dead times
// of the other delays the data cannot reject: the interval at one delay
// says nothing of the choice of the delay, which a step record with the
// input's level before it estimated leaves loose (its RSS flat over a few
// delays, each trading its dead time for the level's ramp).
void widen_to_plausible_delays(IntegratingReading& reading, const std::vector<PlausibleIntegrator>& others);

// The SIMC settings for the integrator, checked at the controller's Ts,
// with their spreads from both covariances.
PiTuning simc_integrating_pi(const IntegratingReading& reading, Form form, const std::vector<double>& params,
                             const Covariances& covariances, double sample_time, std::optional<double> tau_c);

}  // namespace tf1::engine
