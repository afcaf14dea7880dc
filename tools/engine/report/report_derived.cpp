/*
 * Writes what is read off the fitted model twice, as a text block and as JSON. derived_text and
 * add_derived_json walk the same readings in the same order: pole and DC gain, the equivalent, the
 * integrating process, then the PI settings. Both return early without a sample time, and the code
 * after that point dereferences the equivalent and the PI reading unchecked. They part ways on a
 * withheld fit: the text still prints the estimates, marked WITHHELD, but no PI settings, while
 * the JSON sets the equivalent and the settings to null with the reason.
 */
#include "report/report_derived.h"

#include <cmath>
#include <cstdio>

#include "report/report_data_file.h"
#include "report/report_tuning.h"
#include "readings/first_order.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

// "  name   value   sd" or the reason there is none.
std::string quantity_line(const char* name, const Uncertain& q, const char* unit, const std::string& after = "") {
    std::string line = "  " + std::string(name);
    // Padding to a fixed width lines up the numbers; resize would also cut a name longer than 16
    // characters, so keep names short.
    line.resize(18, ' ');
    if (!q.value) return line + "none: " + q.reason + "\n";
    line += formatted("%14.6g", *q.value) + unit;
    line += q.sd ? "   std. dev. " + g(*q.sd) + unit : std::string("   std. dev. n/a (no covariance)");
    return line + after + "\n";
}

// Needs q.value to be set, and q.sd wherever q.interval is, since both are read unchecked; the
// callers come here once they know that a model exists. The WITHHELD mark goes on lines with an
// interval, as a line without one has no spread to disclaim.
std::string interval_line(const char* name, const Uncertain& q, const char* unit, bool withheld) {
    std::string line = "  " + std::string(name);
    line.resize(20, ' ');
    line += formatted("%14.6g", *q.value);
    if (!q.interval) return line + "   (no covariance)\n";
    line += formatted("%14.6g", *q.sd) + "   [" + g((*q.interval)[0]) + ", " + g((*q.interval)[1]) + "]" + unit;
    return line + (withheld ? "  WITHHELD" : "") + "\n";
}

nlohmann::json optional_number(const std::optional<double>& x) { return x ? nlohmann::json(*x) : nlohmann::json(nullptr); }

nlohmann::json interval_of(const std::optional<Interval>& i) {
    return i ? nlohmann::json::array({(*i)[0], (*i)[1]}) : nlohmann::json(nullptr);
}

// The three number keys are present in either case, null where there is no figure, so a reader can
// look them up without testing for them. `reason` appears just when the value is missing.
nlohmann::json value_json(const Uncertain& q) {
    nlohmann::json j = {{"value", optional_number(q.value)},
                        {"stderr", optional_number(q.sd)},
                        {"robust_stderr", optional_number(q.robust_sd)}};
    if (!q.value) j["reason"] = q.reason;
    return j;
}

nlohmann::json interval_json(const Uncertain& q) {
    nlohmann::json j = value_json(q);
    j["interval"] = interval_of(q.interval);
    j["robust_interval"] = interval_of(q.robust_interval);
    return j;
}

// The model's time constant, or why there is none, at the sample time.
std::string time_constant_text(const FitReport& r, const DerivedQuantities& d) {
    // Reads the sample time and the time constant unchecked; derived_text calls it after its
    // return for a fit without a sample time.
    const std::string at = " at Ts = " + g(*r.sample_time) + " s";
    const Uncertain& tau = *d.time_constant;
    // The continuous-time equivalent with these K and tau is the block below.
    if (tau.value) return quantity_line("time constant", tau, " s", "  " + at);
    // Two different reasons lead to no time constant. Either the pole is not that of a first-order
    // lag, which kPoleNotLag explains, or the pole would do and the cause is looked up in the
    // fit's reasons.
    const bool first_order = d.pole.value && is_first_order_lag(*d.pole.value);
    if (!first_order) return std::string("  no first-order continuous-time equivalent: ") + kPoleNotLag + "\n";
    return "  time constant " + reason_for(r.reasons, "time_constant") + at + ": no continuous-time equivalent\n";
}

// "%/°C" as it stands, words in parentheses: "(units of u per unit of y)".
std::string unit_words(const std::string& unit) {
    // The parentheses keep the words together when more follows: "°C/% per s" reads well as it is,
    // but the spelled-out unit becomes "(units of y per unit of u) per s".
    return unit.find(" per ") == std::string::npos ? unit : "(" + unit + ")";
}

// The Ts the PI settings are for: the data's (before any decimation).
double pi_ts(const FitReport& r) {
    // The settings, or the rejected ones, carry the Ts they were made for and come first. Failing
    // both, the fit's sample time is divided by the decimation factor: a fit at 40 s with factor
    // 10 came from data at 4 s.
    if (r.readings.pi && r.readings.pi->settings) return r.readings.pi->settings->sample_time;
    if (r.readings.pi && r.readings.pi->rejected) return r.readings.pi->rejected->sample_time;
    return r.decimation ? *r.sample_time / r.decimation->factor : *r.sample_time;
}

std::string margin_text(const std::optional<double>& x, const char* unit, const char* none) {
    return x ? formatted("%.4g", *x) + unit : std::string(none);
}

}  // namespace

std::string loop_check_text(const LoopCheck& c) {
    // Being stable and passing are separate verdicts: a stable loop still fails when its Ms is
    // above kMaxSensitivity, and c.reason then says so. A margin that does not exist is put in
    // words, because a missing crossing is not a margin of zero.
    std::string out = c.stable ? "stable" : "UNSTABLE";
    if (c.largest_root) out += ", largest |root| " + formatted("%.4g", *c.largest_root);
    out += ", gain margin " + margin_text(c.gain_margin, "", "none (no crossing of the negative real axis)");
    out += ", phase margin " + margin_text(c.phase_margin, " deg", "none (|L| never crosses 1)");
    out += ", Ms " + formatted("%.4g", c.ms);
    return out + (c.pass ? " (passes: stable, Ms <= " + g(kMaxSensitivity) + ")" : " (fails: " + c.reason + ")");
}

// Takes the settings and not just their check, because the sample time the loop was checked at
// belongs to the settings. `reason` is null for a loop that passes.
nlohmann::json loop_check_json(const PiSettings& p) {
    const LoopCheck& c = p.check;
    return {{"ts", p.sample_time},
            {"stable", c.stable},
            {"degree", c.degree},
            {"largest_root", optional_number(c.largest_root)},
            {"gain_margin", optional_number(c.gain_margin)},
            {"phase_margin_deg", optional_number(c.phase_margin)},
            {"ms", c.ms},
            {"max_ms", kMaxSensitivity},
            {"pass", c.pass},
            {"reason", c.pass ? nlohmann::json(nullptr) : nlohmann::json(c.reason)}};
}

std::string integrating_text(const FitReport& r) {
    // The caller must have checked that there is an integrating reading. A reading without a model
    // yields its reason and nothing more.
    const IntegratingReading& i = *r.readings.integrating;
    std::string out = "\nIntegrating process K_i exp(-theta s) / s (" + i.why + ")\n";
    if (!i.model) return out + "  none: " + i.reason + "\n";
    if (r.withholding.withheld)
        out += "  WITHHELD: " + r.withholding.reason + "; read off the estimate as it stands, not a result\n";
    const IntegratingProcess& m = *i.model;
    out += "  quantity                estimate     std. dev.   95% interval\n";
    // c_str() points into a temporary string that lives until the end of the whole statement, so
    // it holds during the call. Storing the pointer in a variable first would leave it dangling.
    out += interval_line("slope K_i", m.slope, (" " + unit_words(process_gain_unit(r.data)) + " per s").c_str(),
                         r.withholding.withheld);
    // A dead time fixed by the delay was not estimated, so the line gives its formula where the
    // deviation and interval would stand.
    if (m.dead_time_fixed)
        out += "  dead time theta   " + formatted("%14.6g", *m.dead_time.value) + "   fixed by the delay, (D - 1) Ts\n";
    else out += interval_line("dead time theta", m.dead_time, " s", r.withholding.withheld);
    if (m.slope.robust_sd)
        out += "  robust std. dev.: K_i " + g(*m.slope.robust_sd) +
               (m.dead_time.robust_sd ? ", theta " + g(*m.dead_time.robust_sd) + " s" : std::string()) + "\n";
    out += "  time constant tau: none, " + i.time_constant_reason + "\n";
    if (!i.note.empty()) out += "  note: " + i.note + "\n";
    return out;
}

std::string pole_verdict(const ModelReadings& s) {
    // Asked before stability: for a pole this close to 1, the side it falls on is noise, and
    // `stable` would report that noise.
    if (s.integrating) return "integrating";
    return s.derived.stable ? "stable" : "not stable";
}

std::string derived_text(const FitReport& r) {
    const ModelReadings& s = r.readings;
    std::string out = "\nModel (standard deviations by first-order propagation of the covariance)\n";
    out += quantity_line("pole", s.derived.pole, "", "   (" + pole_verdict(s) + ")");
    // With an equivalent, its K and tau are the DC gain and time constant, printed once, below.
    const bool equivalent = s.fopdt && s.fopdt->model;
    if (equivalent)
        out += "  DC gain and time constant at Ts = " + g(*r.sample_time) + " s: K and tau of the equivalent below\n";
    else
        out += quantity_line("DC gain", s.derived.dc_gain, (" " + unit_words(process_gain_unit(r.data))).c_str());
    // Must stay ahead of what follows, which relies on a sample time being there.
    if (!r.sample_time) return out;
    if (!equivalent) out += time_constant_text(r, s.derived);

    out += "\nFirst-order-plus-dead-time equivalent K exp(-theta s) / (tau s + 1)\n";
    if (!s.fopdt->model) {
        out += "  none: " + s.fopdt->reason + "\n";
    } else {
        // The estimates are still printed below this warning; the PI settings are not, because of
        // the return further down.
        if (r.withholding.withheld)
            out += "  WITHHELD: " + r.withholding.reason + "; read off the estimate as it stands, not a result\n";
        const Fopdt& f = *s.fopdt->model;
        out += "  (95% intervals from Student's t, " + std::to_string(r.stats.degrees_of_freedom()) +
               " degrees of freedom, as for the parameters)\n";
        out += "  quantity                estimate     std. dev.   95% interval\n";
        out += interval_line("gain K", f.gain, (" " + unit_words(process_gain_unit(r.data))).c_str(), r.withholding.withheld);
        out += interval_line("time constant tau", f.time_constant, " s", r.withholding.withheld);
        if (f.dead_time_fixed)
            out += "  dead time theta   " + formatted("%14.6g", *f.dead_time.value) + "   fixed by the delay, (D - 1) Ts\n";
        else out += interval_line("dead time theta", f.dead_time, " s", r.withholding.withheld);
        // The remarks on theta are independent, and several may be printed together. They refer to
        // the span of dead times one delay stands for, [(D - 1) Ts, D Ts]: with D = 3 and Ts = 4
        // s, that is 8 to 12 s.
        if (f.dead_time_pinned)
            out += "  theta is pinned at D Ts = " + g(*f.dead_time.value) +
                   " s, the longest dead time delay " + std::to_string(r.delay) + " represents (c = 1)\n";
        if (f.dead_time_interval_cut)
            out += "  theta's interval is cut to the dead times delay " + std::to_string(r.delay) +
                   " represents, [(D - 1) Ts, D Ts]\n";
        if (!f.dead_time_widened_for.empty()) {
            std::string list;
            for (const std::size_t d : f.dead_time_widened_for) list += (list.empty() ? "" : ", ") + std::to_string(d);
            out += "  theta's interval covers the dead times of the other delays the data cannot reject (" + list + ")\n";
        }
        if (!s.fopdt->note.empty()) out += "  note: " + s.fopdt->note + "\n";
        if (!r.caveats.empty()) out += "  caveat: " + std::to_string(r.caveats.size()) + " below (Caveats): read it before acting on these\n";
    }

    if (s.integrating) out += integrating_text(r);
    // The heading and the formula are printed even when no settings follow, so the reason below
    // has its context. By the integrating rule, theta = 3 s at Ts = 4 s gives theta_e = 5 s; with
    // tau_c = 5 s and K_i = 0.01, Kc = 1 / (0.01 * 10) = 10 and Ti = 40 s.
    out += "\nPI settings at Ts = " + g(pi_ts(r)) +
           (s.integrating ? " s, SIMC rule for integrating processes (Skogestad, 2003): Kc = 1 / (K_i (tau_c + theta_e)), "
                            "Ti = 4 (tau_c + theta_e),\n"
                          : " s, " + pi_rule_formula(r.pi_rule.rule) + ",\n") +
           "  theta_e = theta + Ts/2 (the hold and the sampling of digital control)\n";
    // Returns before the settings are looked at, so a withheld fit shows no Kc or Ti that someone
    // could copy.
    if (r.withholding.withheld) return out + "  none: withheld, " + r.withholding.reason + "\n";
    if (!s.pi->settings) {
        out += "  none: " + s.pi->reason + "\n";
        // Settings that were worked out but turned down are shown in parentheses with their loop
        // check, which tells why they are not offered.
        if (s.pi->rejected) {
            const PiSettings& p = *s.pi->rejected;
            out += "  (rejected: tau_c " + g(p.tau_c) + " s, Kc " + g(p.kc) + ", Ti " + g(p.ti) + " s; " +
                   loop_check_text(p.check) + ")\n";
        }
        return out;
    }
    const PiSettings& p = *s.pi->settings;
    // tau_c holds lambda under the lambda rule. AMIGO gets no such figure, just its explanation.
    // The hint at an option is added when the value was a default.
    if (p.rule == PiRule::lambda)
        out += "  lambda " + g(p.tau_c) + " s (" + p.tau_c_how + (p.tau_c_default ? "; choose with --imc-lambda" : "") + ")\n";
    else if (p.rule == PiRule::amigo) out += "  (" + p.tau_c_how + ")\n";
    else out += "  tau_c " + g(p.tau_c) + " s (" + p.tau_c_how + (p.tau_c_default ? "; choose with --tau-c" : "") + ")\n";
    out += "  Kc    " + g(p.kc) + " " + unit_words(controller_gain_unit(r.data)) + "\n";
    out += "  Ti    " + g(p.ti) + " s\n";
    out += "  check the model in a loop with this PI at Ts: " + loop_check_text(p.check) + "\n";
    if (!r.caveats.empty()) out += "  caveat: the settings hold only as far as the model does (Caveats below)\n";
    if (s.integrating) return out + "  assumes the process is the integrating model above, around the operating point of the data; PI\n"
                                    "  controller u = Kc (e + (1/Ti) integral of e dt) with e = setpoint - y\n";
    out += "  assumes the process is the first-order-plus-dead-time model above, around the operating point of the\n"
           "  data; PI controller u = Kc (e + (1/Ti) integral of e dt) with e = setpoint - y\n";
    return out;
}

void add_derived_json(nlohmann::json& j, const FitReport& r) {
    const ModelReadings& s = r.readings;
    nlohmann::json derived = {{"pole", value_json(s.derived.pole)}, {"dc_gain", value_json(s.derived.dc_gain)}};
    // Left out altogether, not null, when the reading has no time constant entry.
    if (s.derived.time_constant) derived["time_constant"] = value_json(*s.derived.time_constant);
    j["derived"] = derived;
    if (!r.sample_time) return;

    // Unlike the text, the JSON gives a program no withheld estimate to pick up. The return also
    // skips `pi_check` and `pi_rejected`.
    if (r.withholding.withheld) {
        j["fopdt"] = nullptr;
        j["fopdt_reason"] = "withheld: " + r.withholding.reason;
        j["pi_tuning"] = nullptr;
        j["pi_tuning_reason"] = "withheld: " + r.withholding.reason;
        if (s.integrating) {
            j["integrating"] = nullptr;
            j["integrating_reason"] = "withheld: " + r.withholding.reason;
        }
        return;
    }
    if (s.fopdt->model) {
        const Fopdt& f = *s.fopdt->model;
        j["fopdt"] = {{"gain", interval_json(f.gain)},
                      {"time_constant", interval_json(f.time_constant)},
                      {"dead_time", interval_json(f.dead_time)}};
        if (f.dead_time_fixed) j["fopdt"]["dead_time"]["fixed_by_delay"] = true;
        // The reference points into the object assigned just above, so it has to be taken after
        // that assignment, and j["fopdt"] must not be assigned again while it is in use.
        nlohmann::json& theta = j["fopdt"]["dead_time"];
        theta["pinned_at_delay"] = f.dead_time_pinned;
        theta["interval_cut_to_delay"] = f.dead_time_interval_cut;
        theta["covers_delays"] = f.dead_time_widened_for;
        theta["range_of_delay"] = interval_of(dead_time_range(r.form, *r.sample_time, r.delay, r.dead_time_shift));
        j["fopdt_note"] = s.fopdt->note.empty() ? nlohmann::json(nullptr) : nlohmann::json(s.fopdt->note);
    } else {
        j["fopdt"] = nullptr;
        j["fopdt_reason"] = s.fopdt->reason;
        j["fopdt_note"] = s.fopdt->reason;  // as fopdt_reason: where a reader of the note looks
    }
    if (s.integrating) {
        const IntegratingReading& i = *s.integrating;
        if (i.model) {
            j["integrating"] = {{"slope", interval_json(i.model->slope)},
                                {"dead_time", interval_json(i.model->dead_time)},
                                {"time_constant", nullptr},
                                {"time_constant_reason", i.time_constant_reason},
                                {"why", i.why}};
            if (i.model->dead_time_fixed) j["integrating"]["dead_time"]["fixed_by_delay"] = true;
            if (!i.note.empty()) j["integrating_note"] = i.note;
        } else {
            j["integrating"] = nullptr;
            j["integrating_reason"] = i.reason;
        }
    }
    // The settings win over the rejected ones; with neither there is no `pi_check` key.
    if (const PiSettings* checked = s.pi->settings ? &*s.pi->settings : s.pi->rejected ? &*s.pi->rejected : nullptr)
        j["pi_check"] = loop_check_json(*checked);
    if (s.pi->rejected && !s.pi->settings)
        j["pi_rejected"] = {{"tau_c", s.pi->rejected->tau_c}, {"kc", s.pi->rejected->kc}, {"ti", s.pi->rejected->ti}};
    if (s.pi->settings) {
        const PiSettings& p = *s.pi->settings;
        // An integrating reading overrides the name of the rule. tau_c is null under AMIGO, which
        // has no such parameter to report.
        j["pi_tuning"] = {{"rule", s.integrating ? std::string("SIMC integrating") : std::string(pi_rule_name(p.rule))},        {"tau_c", p.rule == PiRule::amigo ? nlohmann::json(nullptr) : nlohmann::json(p.tau_c)},
                          {"kc", p.kc},            {"ti", p.ti},
                          {"ts", p.sample_time},   {"effective_dead_time", p.effective_dead_time},
                          {"tau_c_how", p.tau_c_how}};
        // Beside the settings, so that pi_tuning stays the settings alone.
        j["pi_tuning_stderr"] = {{"tau_c", optional_number(p.tau_c_spread.sd)},
                                 {"kc", optional_number(p.kc_spread.sd)},
                                 {"ti", optional_number(p.ti_spread.sd)}};
        j["pi_tuning_robust_stderr"] = {{"tau_c", optional_number(p.tau_c_spread.robust_sd)},
                                        {"kc", optional_number(p.kc_spread.robust_sd)},
                                        {"ti", optional_number(p.ti_spread.robust_sd)}};
    } else {
        // Rejected settings stay out of here and appear under `pi_rejected`, so a program that
        // reads `pi_tuning` cannot take them for a recommendation.
        j["pi_tuning"] = nullptr;
        j["pi_tuning_reason"] = s.pi->reason;
    }
}

}  // namespace tf1::engine
