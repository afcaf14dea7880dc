#include "readings/pi_tuning.h"

#include <algorithm>
#include <cmath>

#include "text/text_format.h"

namespace tf1::engine {
namespace {

// A default tau_c whose loop fails its check is raised by this factor, at
// most this many times (a factor of about 36 in all).
constexpr double kRaise = 1.25;
constexpr int kMaxRaises = 16;

// The SIMC settings for this tau_c, checked; nullopt when not finite.
std::optional<PiSettings> settings_for(double gain, double tau, double theta_e, double ts, double tau_c) {
    PiSettings s;
    s.sample_time = ts;
    s.effective_dead_time = theta_e;
    s.tau_c = tau_c;
    const double sum = tau_c + theta_e;
    s.kc = tau / (gain * sum);
    s.ti = std::min(tau, 4 * sum);
    if (!(sum > 0) || !std::isfinite(s.kc) || !std::isfinite(s.ti) || !(s.ti > 0)) return std::nullopt;
    s.check = check_pi_loop(gain, tau, theta_e - ts / 2, ts, s.kc, s.ti);
    return s;
}

}  // namespace

TimeConstantChoice simc_time_constant(double theta_e, double ts, std::optional<double> tau_c) {
    // Tight control, tau_c = theta_e, but never faster than one sample.
    const bool floored = theta_e < ts;
    return {.given = tau_c,
            .first = floored ? ts : theta_e,
            .first_per_dead_time = floored ? 0.0 : 1.0,
            .first_how = floored ? "default: one sample Ts, the floor (theta_e = theta + Ts/2 is shorter)"
                                 : "default: tau_c = theta_e = theta + Ts/2, tight control"};
}

PiTuning choose_time_constant(const TimeConstantChoice& choice,
                              const std::function<std::optional<PiSettings>(double)>& settings_at) {
    PiTuning t;
    const std::string larger = "choose a larger " + choice.option;
    // Which way a passing setting lies from a failing one: larger unless only
    // a smaller one passes (too long a time constant leaves the loop's
    // integrator root at 1 in doubles, and a larger one only worse).
    const auto advice_from = [&](double given) {
        const auto passes = [&](double tc) {
            const std::optional<PiSettings> s = settings_at(tc);
            return s && s->check.pass;
        };
        double up = given;
        for (int i = 0; i < kMaxRaises; ++i)
            if (passes(up *= kRaise)) return larger;
        // The default's candidates, where they are shorter than the one given.
        double tc = choice.first;
        for (int i = 0; i <= kMaxRaises && tc < given; ++i, tc *= kRaise)
            if (passes(tc)) return "choose a smaller " + choice.option;
        return larger;
    };
    if (choice.given) {
        std::optional<PiSettings> s = settings_at(*choice.given);
        if (!s) {
            t.reason = choice.name + " + theta_e is not positive or the settings are not finite: " + larger;
            return t;
        }
        s->tau_c_how = choice.option;
        if (s->check.pass) t.settings = std::move(s);
        else {
            t.reason = "the setting fails its check: " + s->check.reason + "; " + advice_from(*choice.given);
            t.rejected = std::move(s);
        }
        return t;
    }
    std::optional<PiSettings> failed;
    double tc = choice.first;
    for (int raises = 0; raises <= kMaxRaises; ++raises, tc *= kRaise) {
        std::optional<PiSettings> s = settings_at(tc);
        if (!s) break;
        s->tau_c_default = true;
        s->tau_c_per_dead_time = choice.first_per_dead_time * (tc / choice.first);
        s->tau_c_how = choice.first_how;
        if (raises > 0)
            s->tau_c_how = "default raised from " + g(choice.first) + " s: the loop check failed at " +
                           g(choice.first) + " s (" + failed->check.reason + ")";
        if (s->check.pass) {
            t.settings = std::move(s);
            return t;
        }
        if (!failed) failed = std::move(s);
    }
    if (!failed) {
        t.reason = "the settings are not finite";
        return t;
    }
    t.reason = "no setting passes its check up to " + choice.name + " = " + g(tc / kRaise) + " s: " +
               failed->check.reason + "; give the closed-loop time constant with " + choice.option + " SECONDS";
    t.rejected = std::move(failed);
    return t;
}

PiTuning simc_pi(double gain, double tau, double dead_time, double ts, std::optional<double> tau_c) {
    const double theta_e = dead_time + ts / 2;
    return choose_time_constant(simc_time_constant(theta_e, ts, tau_c),
                                [&](double tc) { return settings_for(gain, tau, theta_e, ts, tc); });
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
    const double sum = std::ldexp(s.tau_c + s.effective_dead_time, -e);
    const double with_tau_c = 1 + s.tau_c_per_dead_time;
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
        dtau_c[i] = s.tau_c_per_dead_time * f.dead_time_gradient[i];
    }
    s.kc_spread = spread(form, dkc, covariances, q);
    s.ti_spread = spread(form, dti, covariances, e);
    s.tau_c_spread = spread(form, dtau_c, covariances, e);
}

}  // namespace tf1::engine
