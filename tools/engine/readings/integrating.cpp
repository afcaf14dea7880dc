/*
 * Treats a fitted sampled model as an integrator behind a dead time and tunes a PI controller on
 * it. The pole tests say whether that reading is justified and put the reason in words. The
 * reading turns b0 and b1 into a slope and a dead time with intervals, or gives a reason why it
 * cannot. Widening for other plausible delays has to come before tuning, because the tuning takes
 * its worst case from the ends of those intervals. Failures travel as reason texts beside an empty
 * optional, not as exceptions.
 */
#include "readings/integrating.h"

#include <algorithm>
#include <cmath>

#include "readings/loop_check.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

// A default tau_c whose loop fails its check is raised by this factor, at
// most this many times, as for the first-order rule.
constexpr double kRaise = 1.25;
// The default is thus tried at up to 17 values of tau_c, the last about 35.5 times the first
// (1.25^16).
constexpr int kMaxRaises = 16;

// d theta / d(b0, b1) = Ts (-b1, b0)/(b0 + b1)^2, written so that neither
// square under- nor overflows for a slope far from 1.
Gradient integrating_dead_time_gradient(const Coefficients& c, double ts) {
    // The a1 entry is 0 because the pole is taken as exactly 1. With b0 = 1, b1 = 3 and Ts = 1 the
    // result is (-3/16, 1/16, 0).
    const double s = c.b0 + c.b1;
    return {-ts * (c.b1 / s) / s, ts * (c.b0 / s) / s, 0};
}

// The far corner of the 95% intervals: the steepest slope (in magnitude)
// and the longest dead time the data allow, where a PI tuned on the
// estimate is closest to instability.
struct FarCorner {
    double slope = 0, dead_time = 0;
};

// An empty result means the numbers themselves are unusable. Settings that are finite but fail the
// loop check are still returned, with check.pass false, so that the caller can report them as
// rejected.
std::optional<PiSettings> settings_for(double slope, double theta_e, double ts, double tau_c,
                                       const std::optional<FarCorner>& corner) {
    PiSettings s;
    s.sample_time = ts;
    s.effective_dead_time = theta_e;
    s.tau_c = tau_c;
    const double sum = tau_c + theta_e;
    // Kc takes the sign of the slope. For slope 0.5, theta_e = 2 and tau_c = 2 the sum is 4, so Kc
    // = 0.5 and Ti = 16.
    s.kc = 1 / (slope * sum);
    s.ti = 4 * sum;
    // Written as !(sum > 0) so that a NaN is refused too.
    if (!(sum > 0) || !std::isfinite(s.kc) || !std::isfinite(s.ti) || !(s.ti > 0)) return std::nullopt;
    // The half sample in theta_e stands for the hold, which the sampled loop models exactly, so it
    // is taken off again here; otherwise the hold would count twice.
    s.check = check_integrating_pi_loop(slope, theta_e - ts / 2, ts, s.kc, s.ti);
    // The estimate's dead time is loose on a step record: the settings must
    // also keep the loop stable at the far corner of the intervals.
    if (s.check.pass && corner && !check_integrating_pi_loop(corner->slope, corner->dead_time, ts, s.kc, s.ti).stable) {
        // Only stability is asked of the far corner, not the sensitivity limit. The other figures
        // in the check still describe the loop at the estimate.
        s.check.pass = false;
        s.check.reason = "the loop is unstable with the slope and the dead time at the far ends of their 95% intervals "
                         "(K_i = " + g(corner->slope) + ", theta = " + g(corner->dead_time) + " s)";
    }
    return s;
}

// Steepest means farthest from 0 on the slope's own side: a slope of -2 with interval [-2.5, -1.5]
// gives -2.5. Without both classical intervals, or with an end that is not finite, there is no
// corner and settings_for judges the estimate alone.
std::optional<FarCorner> far_corner(const IntegratingProcess& m) {
    if (!m.slope.interval || !m.dead_time.interval) return std::nullopt;
    const double slope = *m.slope.value > 0 ? (*m.slope.interval)[1] : (*m.slope.interval)[0];
    const double theta = (*m.dead_time.interval)[1];
    if (!std::isfinite(slope) || !std::isfinite(theta) || !(slope * *m.slope.value > 0)) return std::nullopt;
    return FarCorner{slope, std::max(theta, *m.dead_time.value)};
}

// A dead time is not negative: its intervals end at 0.
void cut_at_zero(Uncertain& theta) {
    for (std::optional<Interval>* i : {&theta.interval, &theta.robust_interval})
        if (*i) (**i)[0] = std::max((**i)[0], 0.0);
}

}  // namespace

bool pole_interval_holds_one(const Uncertain& pole) {
    return pole.interval && (*pole.interval)[0] <= 1 && 1 <= (*pole.interval)[1];
}

namespace {
// For n = 500 this is 1/5000 = 0.0002; n = 0 gives no allowance.
double indistinguishable_from_one(std::size_t n) {
    return n > 0 ? 1 / (kRecordLengths * static_cast<double>(n)) : 0.0;
}
}  // namespace

std::string integrator_pole_why(const Uncertain& pole, std::size_t n) {
    if (!pole.interval) return "";
    if (pole_interval_holds_one(pole)) return "the pole's 95% interval holds 1";
    const Interval& i = *pole.interval;
    // The interval does not hold 1 here, so it lies wholly on one side and the gap is measured
    // from its nearer end. [0.99, 0.9999] has a gap of 0.0001, which passes at n = 500.
    const double gap = i[1] < 1 ? 1 - i[1] : i[0] - 1;
    if (!(gap <= indistinguishable_from_one(n))) return "";
    return "the pole's 95% interval comes within " + g(gap) + " of 1, under 1/(" + g(kRecordLengths) +
           " n): a time constant beyond " + g(kRecordLengths) +
           " record lengths, which the record cannot tell from an integrator";
}

// For an interval of half-width t sd centred on the pole, this agrees with the gap test in
// integrator_pole_why.
bool pole_within_noise_of_one(double a1, double sd, double t_quantile, std::size_t n) {
    return std::abs(a1 + 1) <= t_quantile * sd + indistinguishable_from_one(n);
}

IntegratingReading integrating_reading(Form form, const std::vector<double>& params, const Covariances& covariances,
                                       double ts, std::size_t delay, double t_quantile, double dead_time_shift,
                                       std::string why, bool asked) {
    IntegratingReading r;
    r.why = std::move(why);
    r.time_constant_reason = "an integrating process has no time constant: tau = -Ts/ln(-a1) grows without bound as "
                             "the pole tends to 1, so its value and interval say nothing";
    const Coefficients c = coefficients_of(form, params);
    const double sum = c.b0 + c.b1;
    if (!(sum != 0) || !std::isfinite(sum)) {
        r.reason = "b0 + b1 = " + g(sum) + ": the output does not ramp with the input";
        return r;
    }
    // phi / Ts = b1 / (b0 + b1) in [0, 1]; a coefficient against the sign of
    // the slope but within its 95% interval of 0 is read as 0.
    double fraction = c.b1 / sum;
    // With no classical covariance there is no noise level to excuse a wrong sign, so within() is
    // then false for every coefficient.
    const bool stderrs = !covariances.classical.empty();
    auto within = [&](std::size_t i, double v) {
        return stderrs && std::abs(v) <= t_quantile * covariances.classical_stderr(i);
    };
    // At most one coefficient can oppose the sign of their sum: b1 when the fraction is below 0,
    // b0 when it is above 1. The two-parameter form has b1 = 0 and needs no such test.
    if (form == Form::three_parameter && (fraction < 0 || fraction > 1)) {
        const bool b1_wrong = fraction < 0;
        const char* name = b1_wrong ? "b1" : "b0";
        const double value = b1_wrong ? c.b1 : c.b0;
        if (!within(b1_wrong ? 1 : 0, value)) {
            if (!asked) {
                r.reason = std::string(name) + " = " + g(value) + " is against the sign of the slope beyond its 95% "
                           "interval, so the response is not that of an integrator behind a dead time";
                return r;
            }
            r.dead_time_loose = true;
            r.note = std::string(name) + " = " + g(value) + " is against the sign of the slope beyond its 95% "
                     "interval: read as 0 all the same, a dead time of a whole number of samples at the end of the "
                     "delay's range, as the pole is an integrator's; the delay may be off by one (a single step "
                     "leaves it loose)";
        } else {
            r.note = std::string(name) + " = " + g(value) + " is against the sign of the slope but within its 95% "
                     "interval of 0: read as 0, a dead time of a whole number of samples";
        }
        // Only the dead time is moved to an end of its range; the slope keeps the full b0 + b1.
        // With b0 = 1.1 and b1 = -0.1 the fraction -0.1 becomes 0, so theta = (D - 1) Ts before
        // the shift.
        fraction = b1_wrong ? 0 : 1;
    }
    // For D = 3, Ts = 2 and a fraction of 0.25, theta is 4 + 0.5 = 4.5 s plus the shift.
    double theta = (static_cast<double>(delay) - 1) * ts + ts * fraction + dead_time_shift;
    // Reading b0 as 0 puts the fraction at 1, which lengthens theta to D Ts. A negative shift can
    // still leave it below 0, hence the second test after this one.
    if (theta < 0 && form == Form::three_parameter && within(0, c.b0)) {
        r.note = "b0 = " + g(c.b0) + " is within its 95% interval of 0: read as 0, a dead time of a whole number of samples";
        theta = static_cast<double>(delay) * ts + dead_time_shift;
    }
    if (theta < 0) {
        r.reason = "the dead time comes out negative (" + g(theta) + " s) with no input delay: the output answers "
                   "within the sample it is measured in; check the sampling alignment";
        return r;
    }
    IntegratingProcess p;
    const double slope = sum / ts;
    p.slope = uncertain(form, slope, Gradient{1 / ts, 1 / ts, 0}, covariances, "the slope is not finite");
    p.dead_time = uncertain_in_seconds(form, theta, integrating_dead_time_gradient, c, ts, covariances,
                                       "the dead time is not finite");
    // The two-parameter form fixes theta = (D - 1) Ts by the delay: not estimated.
    p.dead_time_fixed = form == Form::two_parameter;
    if (p.dead_time_fixed) {
        // A deviation that is absent stays absent: 0 says the value is known exactly, not that its
        // spread is unknown.
        if (p.dead_time.sd) p.dead_time.sd = 0.0;
        if (p.dead_time.robust_sd) p.dead_time.robust_sd = 0.0;
    }
    // The tuning dereferences both values without testing them, so a model is handed out only when
    // both exist.
    for (const Uncertain* q : {&p.slope, &p.dead_time})
        if (!q->value) {
            r.reason = q->reason + " (at Ts = " + g(ts) + " s)";
            return r;
        }
    p.slope = with_intervals(p.slope, t_quantile);
    p.dead_time = with_intervals(p.dead_time, t_quantile);
    cut_at_zero(p.dead_time);
    r.model = p;
    return r;
}

// Call it once per reading and before the tuning: a second call would take the widened ends for
// this delay's own spread and widen them again.
void widen_to_plausible_delays(IntegratingReading& reading, const std::vector<PlausibleIntegrator>& others) {
    if (!reading.model || others.empty()) return;
    IntegratingProcess& p = *reading.model;
    // The other delay's estimate with this delay's spread about it: the
    // union of the intervals each plausible delay gives.
    auto widen = [&](Uncertain& q, double PlausibleIntegrator::*of) {
        for (std::optional<Interval>* i : {&q.interval, &q.robust_interval}) {
            if (!*i) continue;
            // Both distances are taken before the loop, so one delay's widening does not feed into
            // the next. An estimate of 4 with interval [3.5, 4.5] and another delay's 5 give [3.5,
            // 5.5].
            const double below = *q.value - (**i)[0], above = (**i)[1] - *q.value;
            for (const PlausibleIntegrator& o : others)
                **i = {std::min((**i)[0], o.*of - below), std::max((**i)[1], o.*of + above)};
        }
    };
    widen(p.slope, &PlausibleIntegrator::slope);
    if (!p.dead_time_fixed) widen(p.dead_time, &PlausibleIntegrator::dead_time);
    // Needed again, since another delay's short dead time less the spread can fall below 0: 0.2 -
    // 0.5 = -0.3.
    cut_at_zero(p.dead_time);
    for (const PlausibleIntegrator& o : others) p.widened_for.push_back(o.delay);
}

PiTuning simc_integrating_pi(const IntegratingReading& reading, Form form, const std::vector<double>& params,
                             const Covariances& covariances, double ts, std::optional<double> tau_c) {
    PiTuning t;
    if (!reading.model) {
        t.reason = "no integrating process to tune for (see above)";
        return t;
    }
    if (reading.dead_time_loose) {
        t.reason = "the dead time is not determined well enough to tune on (see the note above: the delay may be off "
                   "by one, and a dead time too short makes the loop unstable); fit at the neighbouring delays with --delay N";
        return t;
    }
    const IntegratingProcess& m = *reading.model;
    const double slope = *m.slope.value, theta_e = *m.dead_time.value + ts / 2;
    const std::optional<FarCorner> corner = far_corner(m);
    std::optional<PiSettings> chosen, failed;
    double tc = 0;
    if (tau_c) {
        // A tau_c given by the user is tried as it stands and is not raised when its check fails.
        chosen = settings_for(slope, theta_e, ts, *tau_c, corner);
        if (!chosen) {
            t.reason = "tau_c + theta_e is not positive or the settings are not finite: choose a larger --tau-c";
            return t;
        }
        chosen->tau_c_how = "--tau-c";
        if (!chosen->check.pass) {
            t.reason = "the setting fails its check: " + chosen->check.reason + "; choose a larger --tau-c";
            t.rejected = std::move(chosen);
            return t;
        }
    } else {
        // This holds when theta is under Ts/2: with Ts = 1 and theta = 0.2, theta_e is 0.7 and the
        // search starts from 1.
        const bool floored = theta_e < ts;
        const double first = floored ? ts : theta_e;
        tc = first;
        for (int raises = 0; raises <= kMaxRaises && !chosen; ++raises, tc *= kRaise) {
            std::optional<PiSettings> s = settings_for(slope, theta_e, ts, tc, corner);
            if (!s) break;
            s->tau_c_default = true;
            // At the floor tau_c does not move with theta, so its share in the spreads is 0.
            // Otherwise it is proportional to theta_e, with ratio 1 at first and 1.25 after one
            // raise.
            s->tau_c_per_dead_time = floored ? 0 : tc / theta_e;
            s->tau_c_how = floored ? "default: one sample Ts, the floor (theta_e = theta + Ts/2 is shorter)"
                                   : "default: tau_c = theta_e = theta + Ts/2, tight control";
            // On any raise failed is already filled, because the first try neither passed nor
            // ended the loop; that makes reading its reason valid.
            if (raises > 0)
                s->tau_c_how = "default raised from " + g(first) + " s: the loop check failed at " + g(first) + " s (" +
                               failed->check.reason + ")";
            // The first failure is the one kept, so the reason and the rejected settings are those
            // of the unraised default.
            if (s->check.pass) chosen = std::move(s);
            else if (!failed) failed = std::move(s);
        }
        if (!chosen) {
            // tc stands one factor past the last value tried, whether the raises ran out or a
            // later try gave no settings, hence the division.
            t.reason = failed ? "no setting passes its check up to tau_c = " + g(tc / kRaise) + " s: " +
                                    failed->check.reason + "; give the closed-loop time constant with --tau-c SECONDS"
                              : std::string("the settings are not finite");
            t.rejected = std::move(failed);
            return t;
        }
    }
    // dKc / Kc = -dK_i / K_i - dsum / sum, dTi = 4 dsum, dsum = (1 + tau_c_per_dead_time) dtheta.
    PiSettings& s = *chosen;
    const Coefficients c = coefficients_of(form, params);
    // For an unraised default above the floor with_tau_c is 2, so one more second of theta adds 8
    // s to Ti.
    const double sum = c.b0 + c.b1, with_tau_c = 1 + s.tau_c_per_dead_time;
    const double loop_sum = s.tau_c + s.effective_dead_time;
    const Gradient dtheta = m.dead_time_fixed ? Gradient{} : integrating_dead_time_gradient(c, ts);
    Gradient relative_kc{}, dti{}, dtau_c{};
    for (std::size_t i = 0; i < 3; ++i) {
        // dK_i / K_i = (db0 + db1) / (b0 + b1), since Ts cancels; a1 has no part in it.
        relative_kc[i] = (i < 2 ? -1 / sum : 0.0) - with_tau_c * dtheta[i] / loop_sum;
        dti[i] = 4 * with_tau_c * dtheta[i];
        dtau_c[i] = s.tau_c_per_dead_time * dtheta[i];
    }
    auto spread = [&](const Gradient& gr, double factor) {
        Spread out{propagated_stderr(form, gr, covariances.classical, covariances.exponents),
                   propagated_stderr(form, gr, covariances.robust, covariances.exponents)};
        if (out.sd) out.sd = *out.sd * factor;
        if (out.robust_sd) out.robust_sd = *out.robust_sd * factor;
        return out;
    };
    // The gradient is relative, so it is scaled back by the size of Kc; the absolute value keeps
    // the deviation positive for a falling slope.
    s.kc_spread = spread(relative_kc, std::abs(s.kc));
    s.ti_spread = spread(dti, 1);
    s.tau_c_spread = spread(dtau_c, 1);
    // s refers into chosen, so this move must stay after its last use.
    t.settings = std::move(chosen);
    return t;
}

}  // namespace tf1::engine
