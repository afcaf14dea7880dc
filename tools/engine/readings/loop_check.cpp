#include "readings/loop_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/portable_math.h"
#include "numerics/dense.h"

namespace tf1::engine {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Points of the frequency grid per power of the polynomial, at least kGridMin,
// at most kGridMax (a dead time of thousands of samples turns the phase fast).
constexpr int kGridPerDegree = 64, kGridMin = 4000, kGridMax = 200000;

std::string g4(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", x);
    return b;
}

}  // namespace

SampledLag sampled_lag(double gain, double tau, double theta, double ts) {
    const double a = exp_portable(-ts / tau);
    const double whole = std::floor(theta / ts);
    const double f = theta / ts - whole;
    const double c = pow_portable(a, 1 - f);
    const std::size_t d = static_cast<std::size_t>(std::max(0.0, whole));
    return {gain * (1 - c), gain * (c - a), a, d};
}

bool schur_stable(std::vector<double> c) {
    // Step down: with a(q) = 1 + c_1 q + ... + c_m q^m, k = c_m must be
    // inside (-1, 1) and a(q) - k q^m a(1/q), divided by 1 - k^2, has degree m - 1.
    for (std::size_t m = c.size(); m > 0; --m) {
        const double k = c[m - 1];
        if (!(std::abs(k) < 1)) return false;
        std::vector<double> next(m - 1);
        for (std::size_t i = 1; i < m; ++i) next[i - 1] = (c[i - 1] - k * c[m - i - 1]) / (1 - k * k);
        c = std::move(next);
    }
    return true;
}

LoopCheck check_pi_loop(double gain, double tau, double theta, double ts, double kc, double ti) {
    const SampledLag p = sampled_lag(gain, tau, theta, ts);
    return check_sampled_pi_loop(p.b0, p.b1, p.a, p.d, ts, kc, ti);
}

LoopCheck check_integrating_pi_loop(double slope, double theta, double ts, double kc, double ti) {
    // Held and sampled: y_k - y_(k-1) = K_i ((Ts - phi) u_(k-d-1) + phi u_(k-d-2)), theta = d Ts + phi.
    const double whole = std::floor(theta / ts);
    const double phi = theta - whole * ts;
    const std::size_t d = static_cast<std::size_t>(std::max(0.0, whole));
    return check_sampled_pi_loop(slope * (ts - phi), slope * phi, 1.0, d, ts, kc, ti);
}

LoopCheck check_sampled_pi_loop(double b0, double b1, double a, std::size_t d, double ts, double kc, double ti) {
    LoopCheck out;
    // The characteristic polynomial in q, constant term 1.
    const std::size_t m = std::max<std::size_t>(2, d + 3);
    std::vector<double> p(m + 1, 0.0);
    p[0] = 1;
    p[1] += -1 - a;
    p[2] += a;
    const double r0 = kc * (1 + ts / ti), r1 = -kc;  // the controller's numerator
    p[d + 1] += r0 * b0;
    p[d + 2] += r0 * b1 + r1 * b0;
    p[d + 3] += r1 * b1;
    const std::vector<double> tail(p.begin() + 1, p.end());
    out.degree = static_cast<int>(m);
    out.stable = schur_stable(tail);
    if (out.degree <= kLargestRootDegree) out.largest_root = largest_root_modulus(tail);

    // L(e^jw) = C G over 0 < w <= pi.
    const int points = std::clamp(kGridPerDegree * out.degree, kGridMin, kGridMax);
    std::optional<double> gm, pm;
    using C = PortableComplex;
    const C one{1, 0};
    C before;
    for (int i = 1; i <= points; ++i) {
        // q = e^(-jw), w = pi i / points; q^(d+1) from its exact angle.
        const double turns = static_cast<double>(i) / points;
        const C q = unit_at_half_turns(turns);
        const C delay = unit_at_half_turns(static_cast<double>(d + 1) * static_cast<double>(i) / points);
        const C l = kc * ((C{1 + ts / ti, 0} - q) / (one - q)) * delay * ((C{b0, 0} + b1 * q) / (one - a * q));
        out.ms = std::max(out.ms, 1 / abs(one + l));
        if (i > 1) {
            // The negative real axis crossed: Im L changes sign where Re L < 0.
            if ((before.im < 0) != (l.im < 0)) {
                const double s = before.im / (before.im - l.im);
                const double re = before.re + s * (l.re - before.re);
                if (re < 0) gm = std::min(gm.value_or(INFINITY), -1 / re);
            }
            if ((abs(before) > 1) != (abs(l) > 1)) {
                const double margin = 180 + arg(l) * 180 / kPi;
                const double wrapped = margin > 180 ? margin - 360 : margin;
                pm = std::min(pm.value_or(INFINITY), wrapped);
            }
        }
        // At w = pi, L is real: on the negative real axis if negative there.
        if (i == points && l.re < 0) gm = std::min(gm.value_or(INFINITY), -1 / l.re);
        before = l;
    }
    out.gain_margin = gm;
    out.phase_margin = pm;
    if (!out.stable)
        out.reason = "the loop of the fitted model with this PI at Ts = " + g4(ts) + " s is unstable" +
                     (out.largest_root ? " (largest |root| " + g4(*out.largest_root) + ")" : std::string());
    else if (!(out.ms <= kMaxSensitivity))
        out.reason = "the loop of the fitted model with this PI at Ts = " + g4(ts) + " s is stable but fragile: Ms = " +
                     g4(out.ms) + " > " + g4(kMaxSensitivity);
    out.pass = out.reason.empty();
    return out;
}

}  // namespace tf1::engine
