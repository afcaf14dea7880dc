// PI settings from a first-order-plus-dead-time model K e^(-theta s)/(tau s + 1)
// by the SIMC rule (Skogestad, 2003):
//     Kc = tau / (K (tau_c + theta)),  Ti = min(tau, 4 (tau_c + theta)),
// with the closed-loop time constant tau_c = theta by default ("tight control").
// The controller is u = Kc (e + (1/Ti) integral e dt), e = setpoint - y, so Kc is in
// units of u per unit of y.
#pragma once

#include <optional>
#include <string>

namespace tf1::engine {

struct PiSettings {
    double tau_c = 0, kc = 0, ti = 0;
    bool tau_c_default = false;  // tau_c = theta, not given
};

struct PiTuning {
    std::optional<PiSettings> settings;
    std::string reason;  // why there are none
};

PiTuning simc_pi(double gain, double time_constant, double dead_time, std::optional<double> tau_c);

}  // namespace tf1::engine
