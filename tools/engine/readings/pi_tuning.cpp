#include "readings/pi_tuning.h"

#include <algorithm>
#include <cmath>

namespace tf1::engine {

PiTuning simc_pi(double gain, double time_constant, double dead_time, std::optional<double> tau_c) {
    PiTuning t;
    if (!tau_c && !(dead_time > 0)) {
        t.reason = "the dead time is not positive, so the default tau_c = theta would ask for an infinitely fast "
                   "loop: give the closed-loop time constant with --tau-c SECONDS";
        return t;
    }
    PiSettings s;
    s.tau_c_default = !tau_c;
    s.tau_c = tau_c ? *tau_c : dead_time;
    const double sum = s.tau_c + dead_time;
    if (!(sum > 0)) {
        t.reason = "tau_c + theta is not positive: choose a larger --tau-c";
        return t;
    }
    s.kc = time_constant / (gain * sum);
    s.ti = std::min(time_constant, 4 * sum);
    if (!std::isfinite(s.kc) || !std::isfinite(s.ti)) {
        t.reason = "the settings are not finite";
        return t;
    }
    t.settings = s;
    return t;
}

namespace {

Spread spread(Form form, const Gradient& g, const Covariances& covariances, int exponent) {
    Spread s{propagated_stderr(form, g, covariances.classical, covariances.exponents),
             propagated_stderr(form, g, covariances.robust, covariances.exponents)};
    if (s.sd) s.sd = std::ldexp(*s.sd, exponent);
    if (s.robust_sd) s.robust_sd = std::ldexp(*s.robust_sd, exponent);
    return s;
}

}  // namespace

void propagate_spreads(PiSettings& s, const Fopdt& f, Form form, const Covariances& covariances) {
    // Times in units of 2^e seconds, as the gradients of tau and theta are.
    const int e = f.ts_exponent;
    const double k = *f.gain.value, tau = std::ldexp(*f.time_constant.value, -e);
    const double sum = std::ldexp(s.tau_c + *f.dead_time.value, -e);
    const double with_tau_c = s.tau_c_default ? 2 : 1;
    // Kc in units of 2^q (exact), so that its gradient stays within
    // doubles for a gain far from 1 (Kc of order 2^-600 has d Kc / d b0 of
    // order 2^-1200); the spread is multiplied back.
    const int q = s.kc != 0 && std::isfinite(s.kc) ? std::ilogb(s.kc) : 0;
    const double kc = std::ldexp(s.kc, -q);
    Gradient dsum{}, dkc{}, dti{}, dtau_c{};
    for (std::size_t i = 0; i < 3; ++i) {
        dsum[i] = with_tau_c * f.dead_time_gradient[i];
        dkc[i] = kc * (f.time_constant_gradient[i] / tau - f.gain_gradient[i] / k - dsum[i] / sum);
        dti[i] = tau <= 4 * sum ? f.time_constant_gradient[i] : 4 * dsum[i];
        dtau_c[i] = s.tau_c_default ? f.dead_time_gradient[i] : 0;
    }
    s.kc_spread = spread(form, dkc, covariances, q);
    s.ti_spread = spread(form, dti, covariances, e);
    s.tau_c_spread = spread(form, dtau_c, covariances, e);
}

}  // namespace tf1::engine
