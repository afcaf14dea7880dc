// PI settings from a first-order-plus-dead-time model K e^(-theta s)/(tau s + 1)
// by the SIMC rule (Skogestad, 2003):
//     Kc = tau / (K (tau_c + theta)),  Ti = min(tau, 4 (tau_c + theta)),
// with the closed-loop time constant tau_c = theta by default ("tight control").
// The controller is u = Kc (e + (1/Ti) integral e dt), e = setpoint - y, so Kc is in
// units of u per unit of y.
#pragma once

#include <optional>
#include <string>

#include "readings/fopdt.h"

namespace tf1::engine {

// A setting's standard deviation from each covariance of the parameters.
struct Spread {
    std::optional<double> sd, robust_sd;
};

struct PiSettings {
    double tau_c = 0, kc = 0, ti = 0;
    bool tau_c_default = false;  // tau_c = theta, not given
    // By first-order propagation through K, tau and theta (a given tau_c has none: 0).
    Spread tau_c_spread, kc_spread, ti_spread;
};

struct PiTuning {
    std::optional<PiSettings> settings;
    std::string reason;  // why there are none
};

PiTuning simc_pi(double gain, double time_constant, double dead_time, std::optional<double> tau_c);

// The settings' spreads from the equivalent they were read off (its theta
// as the settings used it):
//     dKc = Kc (dtau / tau - dK / K - dsum / sum),  sum = tau_c + theta,
//     dTi = dtau where tau <= 4 sum, else 4 dsum,   dsum = dtheta (2 dtheta with tau_c = theta).
void propagate_spreads(PiSettings& settings, const Fopdt& model, Form form, const Covariances& covariances);

}  // namespace tf1::engine
