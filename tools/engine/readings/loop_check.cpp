#include "readings/loop_check.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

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
    const double a = std::exp(-ts / tau);
    const double whole = std::floor(theta / ts);
    const double f = theta / ts - whole;
    const double c = std::pow(a, 1 - f);
    const std::size_t d = static_cast<std::size_t>(std::max(0.0, whole));
    return check_sampled_pi_loop(gain * (1 - c), gain * (c - a), a, d, ts, kc, ti);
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
    std::complex<double> before;
    for (int i = 1; i <= points; ++i) {
        const double w = kPi * i / points;
        const std::complex<double> q = std::polar(1.0, -w);
        const std::complex<double> l = kc * ((1 + ts / ti) - q) / (1.0 - q) * std::pow(q, static_cast<double>(d + 1)) *
                                       (b0 + b1 * q) / (1.0 - a * q);
        out.ms = std::max(out.ms, 1 / std::abs(1.0 + l));
        if (i > 1) {
            // The negative real axis crossed: Im L changes sign where Re L < 0.
            if ((before.imag() < 0) != (l.imag() < 0)) {
                const double s = before.imag() / (before.imag() - l.imag());
                const double re = before.real() + s * (l.real() - before.real());
                if (re < 0) gm = std::min(gm.value_or(INFINITY), -1 / re);
            }
            if ((std::abs(before) > 1) != (std::abs(l) > 1)) {
                const double margin = 180 + std::arg(l) * 180 / kPi;
                const double wrapped = margin > 180 ? margin - 360 : margin;
                pm = std::min(pm.value_or(INFINITY), wrapped);
            }
        }
        // At w = pi, L is real: on the negative real axis if negative there.
        if (i == points && l.real() < 0) gm = std::min(gm.value_or(INFINITY), -1 / l.real());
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
