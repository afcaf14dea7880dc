// The check of a PI setting before it is given as advice: the model's
// first-order-plus-dead-time equivalent K e^(-theta s)/(tau s + 1), held
// and sampled at the controller's sample time Ts (exactly: zero-order hold,
// the fractional dead time included), in a loop with the PI in velocity
// form at Ts,
//     C(q) = Kc [(1 + Ts/Ti) - q] / (1 - q),   q = z^-1,
//     G(q) = K q^(d+1) [(1 - c) + (c - a) q] / (1 - a q),
//     a = e^(-Ts/tau), theta = (d + f) Ts, 0 <= f < 1, c = a^(1 - f).
// The loop is stable when every root of its characteristic polynomial
//     (1 - q)(1 - a q) + Kc K [(1 + Ts/Ti) - q] q^(d+1) [(1 - c) + (c - a) q]
// (in z) lies inside the unit circle (the Schur-Cohn test); its margins are
// read off L = C G on the unit circle.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tf1::engine {

// A setting passes when the loop is stable and its maximum sensitivity is
// at most this (which keeps a gain margin of at least 2 and a phase margin
// of at least 29 degrees: room for the model's error).
inline constexpr double kMaxSensitivity = 2.0;

struct LoopCheck {
    bool stable = false;
    std::optional<double> largest_root;  // max |z| of the roots (none above kLargestRootDegree)
    int degree = 0;                      // of the characteristic polynomial
    std::optional<double> gain_margin;   // none: L never crosses the negative real axis
    std::optional<double> phase_margin;  // degrees; none: |L| never crosses 1
    double ms = 0;                       // max |1 / (1 + L)| over the grid
    bool pass = false;
    std::string reason;  // why it fails, when it does
};

// The roots themselves are found (companion matrix) up to this degree;
// stability always comes from the Schur-Cohn test.
inline constexpr int kLargestRootDegree = 300;

LoopCheck check_pi_loop(double gain, double time_constant, double dead_time, double ts, double kc, double ti);

// The integrator K_i e^(-theta s)/s held and sampled at Ts: G(q) = q^(d+1) [b0 + b1 q]/(1 - q).
LoopCheck check_integrating_pi_loop(double slope, double dead_time, double ts, double kc, double ti);

// Either plant as sampled: G(q) = q^(d+1) (b0 + b1 q)/(1 - a q), a = 1 the integrator.
LoopCheck check_sampled_pi_loop(double b0, double b1, double a, std::size_t d, double ts, double kc, double ti);

// K e^(-theta s)/(tau s + 1) held and sampled at Ts, as check_pi_loop reads it:
// G(q) = q^(d+1) (b0 + b1 q)/(1 - a q).
struct SampledLag {
    double b0 = 0, b1 = 0, a = 0;
    std::size_t d = 0;
};
SampledLag sampled_lag(double gain, double time_constant, double dead_time, double ts);

// Schur-Cohn: every root of z^m + c_1 z^(m-1) + ... + c_m inside |z| < 1.
bool schur_stable(std::vector<double> c);

}  // namespace tf1::engine
