// PI settings from the first-order-plus-dead-time model K e^(-theta s)/(tau s + 1)
// by the rules beside SIMC (pi_tuning.h), each with the effective dead time
// theta_e = theta + Ts/2 of control at Ts and checked like SIMC's (loop_check.h):
//   lambda (IMC):  Kc = tau / (K (lambda + theta_e)),  Ti = tau,
//                  lambda given (--imc-lambda) or by default tau (the closed loop
//                  as fast as the open loop), never below Ts, raised like
//                  SIMC's tau_c until the check passes;
//   AMIGO:         Kc = (0.15 + (0.35 - theta_e tau / (theta_e + tau)^2) tau / theta_e) / K,
//                  Ti = 0.35 theta_e + 13 theta_e tau^2 / (tau^2 + 12 theta_e tau + 7 theta_e^2),
//                  no time constant to choose: a setting that fails is withheld.
#pragma once

#include <optional>

#include "core/pi_rule.h"
#include "readings/fopdt.h"
#include "readings/pi_tuning.h"

namespace tf1::engine {

PiTuning lambda_pi(double gain, double time_constant, double dead_time, double ts, std::optional<double> lambda);
PiTuning amigo_pi(double gain, double time_constant, double dead_time, double ts);

// The rule's settings; SIMC with tau_c, lambda with choice.lambda.
PiTuning rule_pi(PiRule rule, double gain, double time_constant, double dead_time, double ts,
                 std::optional<double> tau_c, const PiRuleChoice& choice);

// The spreads of a setting by first-order propagation through K, tau and
// theta: SIMC's analytic (pi_tuning.h); the other rules' from the rule's
// derivatives by central differences (the chosen lambda and its raise held).
void propagate_rule_spreads(PiSettings& settings, const Fopdt& model, Form form, const Covariances& covariances);

}  // namespace tf1::engine
