// PI settings from a first-order-plus-dead-time model K e^(-theta s)/(tau s + 1)
// by the SIMC rule (Skogestad, 2003), for a controller that runs at the
// data's sample time Ts:
//     Kc = tau / (K (tau_c + theta_e)),  Ti = min(tau, 4 (tau_c + theta_e)),
// with theta_e = theta + Ts/2, the effective dead time of digital control
// (the hold delays the input half a sample on average, the sampling adds
// the rest), and the closed-loop time constant tau_c = theta_e by default
// ("tight control"), never below one sample Ts.  Each setting is checked in
// a loop with the model at Ts (loop_check.h) before it is given as advice;
// a default tau_c is raised until the check passes.
// The controller is u = Kc (e + (1/Ti) integral e dt), e = setpoint - y, so Kc is in
// units of u per unit of y.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/pi_rule.h"
#include "readings/fopdt.h"
#include "readings/loop_check.h"

namespace tf1::engine {

// A setting's standard deviation from each covariance of the parameters.
struct Spread {
    std::optional<double> sd, robust_sd;
};

struct PiSettings {
    PiRule rule = PiRule::simc;
    // tau_c: the closed-loop time constant (the lambda rule's lambda; AMIGO has none: 0).
    double tau_c = 0, kc = 0, ti = 0;
    bool tau_c_default = false;  // tau_c chosen here, not given
    double sample_time = 0;      // Ts of the controller: the data's
    double effective_dead_time = 0;  // theta_e = theta + Ts/2
    // d tau_c / d theta_e: 1 for tau_c = theta_e, 0 at the floor or given,
    // the factor of a raised tau_c.
    double tau_c_per_dead_time = 0;
    std::string tau_c_how;  // how tau_c was chosen, for the reports
    LoopCheck check;        // the loop of the model with these settings at Ts
    // By first-order propagation through K, tau and theta (a given tau_c has none: 0).
    Spread tau_c_spread, kc_spread, ti_spread;
};

struct PiTuning {
    std::optional<PiSettings> settings;  // the advice: a setting that passed its check
    std::optional<PiSettings> rejected;  // a setting that failed its check, shown with it but not as advice
    std::string reason;                  // why there are no settings
};

// sample_time: the data's Ts (the controller's).
PiTuning simc_pi(double gain, double time_constant, double dead_time, double sample_time, std::optional<double> tau_c);

// The closed-loop time constant of a rule, given or by default, and its
// settings checked: a given one is taken or refused with the check's reason;
// a default one starts at `first` (first_how says why) and is raised by a
// factor 1.25, at most 16 times, until its setting passes the check.
// settings_at(tc) gives the checked setting for tc (nullopt: not finite);
// tau_c_default, tau_c_how and tau_c_per_dead_time (first_per_dead_time
// times the raise) are set here.  name and option are how the reports call
// the time constant and the option that gives it ("tau_c", "--tau-c").
struct TimeConstantChoice {
    std::optional<double> given;
    double first = 0, first_per_dead_time = 0;
    std::string first_how, name = "tau_c", option = "--tau-c";
};
PiTuning choose_time_constant(const TimeConstantChoice& choice,
                              const std::function<std::optional<PiSettings>(double)>& settings_at);

// SIMC's first choice: tau_c = theta_e, never below Ts.
TimeConstantChoice simc_time_constant(double theta_e, double ts, std::optional<double> tau_c);

// The settings' spreads from the equivalent they were read off:
//     dKc = Kc (dtau / tau - dK / K - dsum / sum),  sum = tau_c + theta_e,
//     dTi = dtau where tau <= 4 sum, else 4 dsum,   dsum = (1 + tau_c_per_dead_time) dtheta.
void propagate_spreads(PiSettings& settings, const Fopdt& model, Form form, const Covariances& covariances);

}  // namespace tf1::engine
