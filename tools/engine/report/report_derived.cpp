#include "report/report_derived.h"

#include <cmath>
#include <cstdio>

#include "readings/derived.h"
#include "readings/fopdt.h"
#include "readings/pi_tuning.h"
#include "report/text_format.h"

namespace tf1::engine {
ModelReadings model_readings(const FitReport& r) {
    ModelReadings s;
    s.derived = derived_quantities(r.form, r.outcome.params, r.stats.covariance, r.sample_time);
    if (!r.sample_time) return s;
    s.fopdt = fopdt_equivalent(r.form, r.outcome.params, r.stats.covariance, *r.sample_time, r.delay,
                               r.stats.t_quantile);
    if (s.fopdt->model) {
        // A decimated record's dead time, read off the coarse model as held,
        // is short by the filter's shift (zero without decimation).
        if (s.fopdt->model->dead_time.value) *s.fopdt->model->dead_time.value += r.dead_time_shift;
        const Fopdt& f = *s.fopdt->model;
        s.pi = simc_pi(*f.gain.value, *f.time_constant.value, *f.dead_time.value, r.tau_c);
    } else {
        s.pi = PiTuning{};
        s.pi->reason = "no first-order-plus-dead-time equivalent to tune for (see above)";
    }
    return s;
}

namespace {

// "  name   value   sd" or the reason there is none.
std::string quantity_line(const char* name, const Uncertain& q, const char* unit) {
    std::string line = "  " + std::string(name);
    line.resize(18, ' ');
    if (!q.value) return line + "none: " + q.reason + "\n";
    line += formatted("%14.6g", *q.value) + unit;
    line += q.sd ? "   std. dev. " + g(*q.sd) + unit : std::string("   std. dev. n/a (no covariance)");
    return line + "\n";
}

std::string interval_line(const char* name, const Uncertain& q, const char* unit, double t) {
    std::string line = "  " + std::string(name);
    line.resize(20, ' ');
    line += formatted("%14.6g", *q.value);
    if (!q.sd) return line + "   (no covariance)\n";
    line += formatted("%14.6g", *q.sd) + "   [" + g(*q.value - t * *q.sd) + ", " + g(*q.value + t * *q.sd) + "]" + unit;
    return line + "\n";
}

nlohmann::json value_json(const Uncertain& q) {
    nlohmann::json j = {{"value", q.value ? nlohmann::json(*q.value) : nlohmann::json(nullptr)},
                        {"stderr", q.sd ? nlohmann::json(*q.sd) : nlohmann::json(nullptr)}};
    if (!q.value) j["reason"] = q.reason;
    return j;
}

nlohmann::json interval_json(const Uncertain& q, double t) {
    nlohmann::json j = value_json(q);
    j["interval"] = q.sd ? nlohmann::json::array({*q.value - t * *q.sd, *q.value + t * *q.sd}) : nlohmann::json(nullptr);
    return j;
}

}  // namespace

std::string derived_text(const FitReport& r) {
    const ModelReadings s = model_readings(r);
    std::string out = "\nRead off the model (standard deviations by first-order propagation of the covariance)\n";
    out += quantity_line("pole", s.derived.pole, "");
    out += quantity_line("DC gain", s.derived.dc_gain, "");
    if (s.derived.time_constant) out += quantity_line("time constant", *s.derived.time_constant, " s");
    if (!r.sample_time) return out;

    const double t = r.stats.t_quantile;
    out += "\nFirst-order-plus-dead-time equivalent K exp(-theta s) / (tau s + 1)\n";
    if (!s.fopdt->model) {
        out += "  none: " + s.fopdt->reason + "\n";
    } else {
        const Fopdt& f = *s.fopdt->model;
        out += "  (95% intervals from Student's t, " + std::to_string(r.stats.n - static_cast<std::size_t>(r.stats.p)) +
               " degrees of freedom, as for the parameters)\n";
        out += "  quantity                estimate     std. dev.   95% interval\n";
        out += interval_line("gain K", f.gain, "", t);
        out += interval_line("time constant tau", f.time_constant, " s", t);
        out += interval_line("dead time theta", f.dead_time, " s", t);
        if (!s.fopdt->note.empty()) out += "  note: " + s.fopdt->note + "\n";
    }

    out += "\nPI settings, SIMC rule (Skogestad, 2003): Kc = tau / (K (tau_c + theta)), Ti = min(tau, 4 (tau_c + theta))\n";
    if (!s.pi->settings) return out + "  none: " + s.pi->reason + "\n";
    const PiSettings& p = *s.pi->settings;
    out += "  tau_c " + g(p.tau_c) + " s" +
           (p.tau_c_default ? " (default: tau_c = theta, tight control; choose with --tau-c)" : " (--tau-c)") + "\n";
    out += "  Kc    " + g(p.kc) + " (units of u per unit of y)\n";
    out += "  Ti    " + g(p.ti) + " s\n";
    out += "  assumes the process is the first-order-plus-dead-time model above, around the operating point of the\n"
           "  data; PI controller u = Kc (e + (1/Ti) integral of e dt) with e = setpoint - y\n";
    return out;
}

void add_derived_json(nlohmann::json& j, const FitReport& r) {
    const ModelReadings s = model_readings(r);
    nlohmann::json derived = {{"pole", value_json(s.derived.pole)}, {"dc_gain", value_json(s.derived.dc_gain)}};
    if (s.derived.time_constant) derived["time_constant"] = value_json(*s.derived.time_constant);
    j["derived"] = derived;
    if (!r.sample_time) return;

    const double t = r.stats.t_quantile;
    if (s.fopdt->model) {
        const Fopdt& f = *s.fopdt->model;
        j["fopdt"] = {{"gain", interval_json(f.gain, t)},
                      {"time_constant", interval_json(f.time_constant, t)},
                      {"dead_time", interval_json(f.dead_time, t)}};
        if (!s.fopdt->note.empty()) j["fopdt_note"] = s.fopdt->note;
    } else {
        j["fopdt"] = nullptr;
        j["fopdt_reason"] = s.fopdt->reason;
    }
    if (s.pi->settings) {
        const PiSettings& p = *s.pi->settings;
        j["pi_tuning"] = {{"rule", "SIMC"}, {"tau_c", p.tau_c}, {"kc", p.kc}, {"ti", p.ti}};
    } else {
        j["pi_tuning"] = nullptr;
        j["pi_tuning_reason"] = s.pi->reason;
    }
}

}  // namespace tf1::engine
