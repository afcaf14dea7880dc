/*
 * Turns fitted parameters and their covariances into readings, then PI settings, then simulated
 * loops. read_model fills one ModelReadings in steps that build on each other: derived quantities,
 * a choice between the integrating reading and the dead-time equivalent, the chosen rule's
 * settings in `pi`, and last tune_every_rule, which reads those results back. Without a sample
 * time it stops after the derived quantities. Where a reading cannot be made, a reason is stored
 * in its place.
 */
#include "readings/model_readings.h"

#include <algorithm>

#include "readings/pi_rules.h"

namespace tf1::engine {
namespace {

// theta's intervals: cut to what the chosen delay represents, then widened
// to the dead times the delays the data cannot reject read.
void bound_dead_time_intervals(Fopdt& f, Form form, double ts, const ReadingConditions& at) {
    const Interval range = dead_time_range(form, ts, at.delay, at.dead_time_shift);
    for (std::optional<Interval>* i : {&f.dead_time.interval, &f.dead_time.robust_interval}) {
        if (!*i) continue;
        Interval& v = **i;
        // The cut comes before the widening, so a plausible dead time outside the range still
        // counts. [1.2, 4.5] cut to a range of [2, 3] gives [2, 3], and a plausible 3.6 then makes
        // it [2, 3.6].
        const Interval cut = {std::max(v[0], range[0]), std::min(v[1], range[1])};
        if (cut[0] != v[0] || cut[1] != v[1]) f.dead_time_interval_cut = true;
        v = cut;
        for (const auto& [delay, theta] : at.plausible_dead_times) {
            v = {std::min(v[0], theta), std::max(v[1], theta)};
        }
    }
    for (const auto& [delay, theta] : at.plausible_dead_times) f.dead_time_widened_for.push_back(delay);
}

// Each rule's settings (the chosen one is `pi`), their loops' responses and the Bode plot.
TuningResponses tune_every_rule(ModelReadings& m, Form form, const std::vector<double>& params,
                                const Covariances& covariances, const ReadingConditions& at, double control_ts) {
    // m.pi must be set before this point, as must at.sample_time; both are dereferenced without a
    // test.
    std::vector<RuleResponse> rules;
    if (m.integrating) {
        RuleResponse r;
        r.name = "SIMC integrating";
        r.tuning = *m.pi;
        rules.push_back(std::move(r));
    } else {
        const Fopdt* f = m.fopdt && m.fopdt->model ? &*m.fopdt->model : nullptr;
        for (const PiRule rule : {PiRule::simc, PiRule::lambda, PiRule::amigo}) {
            RuleResponse r;
            r.rule = rule;
            r.name = std::string(pi_rule_name(rule));
            // The chosen rule reuses m.pi, so its entry matches the settings reported. Without an
            // equivalent the other rules take over the reason m.pi gives.
            if (rule == at.pi_rule.rule) r.tuning = *m.pi;
            else if (!f) r.tuning.reason = m.pi->reason;
            else {
                r.tuning = rule_pi(rule, *f->gain.value, *f->time_constant.value, *f->dead_time.value, control_ts,
                                   at.tau_c, at.pi_rule);
                if (r.tuning.settings) propagate_rule_spreads(*r.tuning.settings, *f, form, covariances);
            }
            rules.push_back(std::move(r));
        }
    }
    // Robust covariances are used only when advised and present; otherwise the draws follow the
    // classical ones.
    const std::vector<double>& advised = at.robust_advised && !covariances.robust.empty() ? covariances.robust
                                                                                          : covariances.classical;
    const std::vector<Coefficients> draws =
        coefficient_draws(form, params, advised, covariances.exponents, kDraws, kDrawSeed);
    const PlantMaker make{.data_ts = *at.sample_time,
                          .control_ts = control_ts,
                          .dead_time_shift = at.dead_time_shift,
                          .delay = at.delay,
                          .resample = control_ts != *at.sample_time};
    // When resampling, the nominal plant comes from the equivalent already reported. Left empty,
    // it makes tuning_responses build one from the fitted coefficients.
    std::optional<SampledLag> nominal;
    if (make.resample && m.fopdt && m.fopdt->model)
        nominal = sampled_lag(*m.fopdt->model->gain.value, *m.fopdt->model->time_constant.value,
                              *m.fopdt->model->dead_time.value, control_ts);
    const Coefficients fitted = coefficients_of(form, params);
    const double sum = fitted.b0 + fitted.b1;
    // With b0 + b1 = 0.2 and a1 = -0.9, K is 2 and the load 0.5; an integrator with the same sum
    // gets 5, and 5 * 0.2 = 1 a sample. A sum of 0 gives a load that is not finite, and
    // tuning_responses then leaves out the load response.
    const double load = m.integrating ? 1 / sum : (1 + fitted.a1) / sum;
    TuningResponses t = tuning_responses(std::move(rules), fitted, draws, make, nominal, load);
    t.load_step_how = m.integrating ? "1/(b0 + b1) in u: ramps y by 1 a sample in the open loop"
                                    : "1/K in u: moves y by 1 in the open loop";
    return t;
}

}  // namespace

ModelReadings read_model(Form form, const std::vector<double>& params, const Covariances& covariances,
                         const ReadingConditions& at) {
    ModelReadings m;
    const double t = at.t_quantile;
    m.derived = derived_quantities(form, params, covariances, at.sample_time);
    // The intervals are filled in before the pole is handed to integrator_pole_why below.
    m.derived.pole = with_intervals(m.derived.pole, t);
    m.derived.dc_gain = with_intervals(m.derived.dc_gain, t);
    if (m.derived.time_constant) m.derived.time_constant = with_intervals(*m.derived.time_constant, t);
    if (!at.sample_time) return m;

    // A decimated record's dead time, read off the coarse model as held, is
    // short by the filter's shift (zero without decimation).
    const double control_ts = at.control_sample_time.value_or(*at.sample_time);
    // A non-empty text is itself the decision to read the process as integrating; the flag decides
    // it without looking at the pole.
    const std::string why = at.integrating ? "--integrating" : integrator_pole_why(m.derived.pole, at.samples);
    if (!why.empty()) {
        m.integrating = integrating_reading(form, params, covariances, *at.sample_time, at.delay, t, at.dead_time_shift,
                                            why, true);
        widen_to_plausible_delays(*m.integrating, at.plausible_integrators);
        // An equivalent without a model but with a reason: tune_every_rule tests for the model
        // before using it.
        m.fopdt = FopdtEquivalent{};
        m.fopdt->reason = "the process reads as integrating (" + m.integrating->why + "): " +
                          m.integrating->time_constant_reason;
        if (m.derived.time_constant) {
            // The time constant is replaced, not kept beside the integrating reading, so only the
            // reason remains.
            m.derived.time_constant = Uncertain{};
            m.derived.time_constant->reason = m.integrating->time_constant_reason;
        }
        m.pi = simc_integrating_pi(*m.integrating, form, params, covariances, control_ts, at.tau_c);
        m.tuning = tune_every_rule(m, form, params, covariances, at, control_ts);
        return m;
    }
    m.fopdt = fopdt_equivalent(form, params, covariances, *at.sample_time, at.delay, t, at.dead_time_shift,
                               at.robust_advised);
    if (!m.fopdt->model) {
        m.pi = PiTuning{};
        m.pi->reason = "no first-order-plus-dead-time equivalent to tune for (see above)";
        // Still called without settings: the rules then carry the reason and no responses, but the
        // Bode plot is made.
        m.tuning = tune_every_rule(m, form, params, covariances, at, control_ts);
        return m;
    }
    // A reference into m, so the intervals set below are part of the result.
    Fopdt& f = *m.fopdt->model;
    f.gain = with_intervals(f.gain, t);
    f.time_constant = with_intervals(f.time_constant, t);
    f.dead_time = with_intervals(f.dead_time, t);
    // Needs the intervals just set, since it skips those that are absent. It leaves the dead
    // time's value alone, and that value is what rule_pi takes.
    bound_dead_time_intervals(f, form, *at.sample_time, at);
    m.pi = rule_pi(at.pi_rule.rule, *f.gain.value, *f.time_constant.value, *f.dead_time.value, control_ts, at.tau_c,
                   at.pi_rule);
    if (m.pi->settings) propagate_rule_spreads(*m.pi->settings, f, form, covariances);
    // Comes last because it copies m.pi, spreads included, into the chosen rule's entry.
    m.tuning = tune_every_rule(m, form, params, covariances, at, control_ts);
    return m;
}

}  // namespace tf1::engine
