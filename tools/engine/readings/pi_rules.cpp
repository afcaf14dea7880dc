/*
 * Turns a first-order model with dead time into PI settings by the lambda and AMIGO rules, and
 * estimates how uncertain those settings are. A rule function gives raw Kc and Ti, checked() runs
 * the loop check on them, and the public function wraps the outcome as advice, as a rejected
 * setting or as a bare reason. The lambda rule leaves the search for a passing time constant to
 * choose_time_constant, while AMIGO gets a single try. propagate_rule_spreads comes afterwards,
 * since it reads the rule, Kc and time constant stored in the settings.
 */
#include "readings/pi_rules.h"

#include <array>
#include <cmath>

namespace tf1::engine {
namespace {

struct KcTi {
    double kc = 0, ti = 0;
};

KcTi lambda_rule(double k, double tau, double theta_e, double lambda) {
    // With k = 2, tau = 10, theta_e = 1.5 and lambda = 10, Kc is 10 / 23, about 0.435.
    return {tau / (k * (lambda + theta_e)), tau};
}

KcTi amigo_rule(double k, double tau, double theta_e) {
    // For k = 1 and tau = theta_e = 10, s is 20 and the fraction below 0.25, so Kc = 0.15 + 0.1 =
    // 0.25 and Ti = 3.5 + 6.5 = 10.
    const double s = theta_e + tau;
    return {(0.15 + (0.35 - theta_e * tau / (s * s)) * tau / theta_e) / k,
            0.35 * theta_e + 13 * theta_e * tau * tau / (tau * tau + 12 * theta_e * tau + 7 * theta_e * theta_e)};
}

std::optional<PiSettings> checked(PiRule rule, KcTi r, double gain, double tau, double theta_e, double ts,
                                  double tau_c) {
    PiSettings s;
    s.rule = rule;
    s.sample_time = ts;
    s.effective_dead_time = theta_e;
    s.tau_c = tau_c;
    s.kc = r.kc;
    s.ti = r.ti;
    // The form !(x > 0) refuses NaN as well. A negative Kc passes, since a process of negative
    // gain needs one. A returned setting may still have failed its loop check, so callers must
    // read check.pass.
    if (!std::isfinite(s.kc) || !std::isfinite(s.ti) || !(s.ti > 0) || !(theta_e > 0)) return std::nullopt;
    // The check takes the bare dead time, so the half sample that the callers added comes off
    // again.
    s.check = check_pi_loop(gain, tau, theta_e - ts / 2, ts, s.kc, s.ti);
    return s;
}

}  // namespace

PiTuning lambda_pi(double gain, double tau, double dead_time, double ts, std::optional<double> lambda) {
    const double theta_e = dead_time + ts / 2;
    const bool floored = tau < ts;
    const TimeConstantChoice choice{
        .given = lambda,
        .first = floored ? ts : tau,
        .first_per_dead_time = 0,
        .first_how = floored ? "default: one sample Ts, the floor (tau is shorter)"
                             : "default: lambda = tau, the closed loop as fast as the open loop",
        .name = "lambda",
        .option = "--imc-lambda"};
    return choose_time_constant(choice, [&](double l) -> std::optional<PiSettings> {
        // A given lambda may be negative: -1 with theta_e = 0.5 would flip the sign of Kc.
        if (!(l + theta_e > 0)) return std::nullopt;
        return checked(PiRule::lambda, lambda_rule(gain, tau, theta_e, l), gain, tau, theta_e, ts, l);
    });
}

PiTuning amigo_pi(double gain, double tau, double dead_time, double ts) {
    PiTuning t;
    const double theta_e = dead_time + ts / 2;
    std::optional<PiSettings> s = checked(PiRule::amigo, amigo_rule(gain, tau, theta_e), gain, tau, theta_e, ts, 0);
    if (!s) {
        t.reason = "the settings are not finite";
        return t;
    }
    s->tau_c_how = "AMIGO has no closed-loop time constant to choose";
    if (s->check.pass) t.settings = std::move(s);
    else {
        // The reason reads s, so it must be built before s is moved away.
        t.reason = "the setting fails its check: " + s->check.reason + "; AMIGO has nothing to choose: use --pi-rule simc or lambda";
        t.rejected = std::move(s);
    }
    return t;
}

PiTuning rule_pi(PiRule rule, double gain, double tau, double dead_time, double ts, std::optional<double> tau_c,
                 const PiRuleChoice& choice) {
    switch (rule) {
        case PiRule::lambda: return lambda_pi(gain, tau, dead_time, ts, choice.lambda);
        case PiRule::amigo: return amigo_pi(gain, tau, dead_time, ts);
        case PiRule::simc: break;
    }
    return simc_pi(gain, tau, dead_time, ts, tau_c);
}

void propagate_rule_spreads(PiSettings& s, const Fopdt& f, Form form, const Covariances& covariances) {
    if (s.rule == PiRule::simc) {
        propagate_spreads(s, f, form, covariances);
        return;
    }
    const double k = *f.gain.value, tau = *f.time_constant.value;
    const double theta = s.effective_dead_time - s.sample_time / 2;
    // lambda as chosen: given or at the floor it stays; the default tau times its raise.
    const double lambda_per_tau = s.rule == PiRule::lambda && s.tau_c_default && tau >= s.sample_time ? s.tau_c / tau : 0;
    auto rule_at = [&](double kk, double tt, double th) {
        const double te = th + s.sample_time / 2;
        return s.rule == PiRule::amigo ? amigo_rule(kk, tt, te)
                                       : lambda_rule(kk, tt, te, lambda_per_tau > 0 ? lambda_per_tau * tt : s.tau_c);
    };
    // Both rules' Kc is h(tau, theta) / K: Kc's spread is |Kc| times that of
    // dKc / Kc = -dK / K + dh / h (within doubles at any scale of K); Ti and
    // lambda depend on tau and theta alone.  Derivatives in seconds, the
    // time gradients per 2^e seconds (the result multiplied back).
    const std::array<double, 2> at{tau, theta};
    std::array<std::array<double, 3>, 2> d{};  // [tau, theta][h / h, Ti, lambda]
    // With gain 1 the rule returns h itself, the divisor of the relative derivative below.
    const double h0 = rule_at(1, tau, theta).kc;
    for (std::size_t j = 0; j < 2; ++j) {
        // A dead time of 0 would give a zero step and 0 / 0 below, so its step is taken from Ts
        // instead.
        const double step = 1e-6 * (at[j] != 0 ? std::abs(at[j]) : s.sample_time);
        std::array<double, 2> up = at, down = at;
        up[j] += step;
        down[j] -= step;
        const KcTi a = rule_at(1, up[0], up[1]), b = rule_at(1, down[0], down[1]);
        d[j] = {(a.kc - b.kc) / (2 * step) / h0, (a.ti - b.ti) / (2 * step), j == 0 ? lambda_per_tau : 0.0};
    }
    const int e = f.ts_exponent;
    Gradient relative_kc{}, dti{}, dtau_c{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::array<double, 2> dx{f.time_constant_gradient[i], f.dead_time_fixed ? 0.0 : f.dead_time_gradient[i]};
        double time_part = 0;
        for (std::size_t j = 0; j < 2; ++j) {
            time_part += d[j][0] * dx[j];
            dti[i] += d[j][1] * dx[j];
            dtau_c[i] += d[j][2] * dx[j];
        }
        // d[j][0] is per second but dx counts units of 2^e seconds, so the product needs the
        // factor 2^e to be a pure ratio like the gain term: with e = 3, 0.01 becomes 0.08.
        relative_kc[i] = -f.gain_gradient[i] / k + std::ldexp(time_part, e);
    }
    auto scaled = [&](const Gradient& gr, double factor, int exponent) {
        Spread out{propagated_stderr(form, gr, covariances.classical, covariances.exponents),
                   propagated_stderr(form, gr, covariances.robust, covariances.exponents)};
        // A missing standard error stays missing; only present ones are scaled.
        if (out.sd) out.sd = std::ldexp(*out.sd * factor, exponent);
        if (out.robust_sd) out.robust_sd = std::ldexp(*out.robust_sd * factor, exponent);
        return out;
    };
    s.kc_spread = scaled(relative_kc, std::abs(s.kc), 0);
    s.ti_spread = scaled(dti, 1, e);
    s.tau_c_spread = scaled(dtau_c, 1, e);
}

}  // namespace tf1::engine
