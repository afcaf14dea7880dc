/*
 * Turns a fit report into a model that can be pasted into other tools: coefficients, a difference
 * equation, and scripts for scipy and Octave. build_export does the deriving, and export_json and
 * export_text only lay out its result. A withheld model is still exported, with a warning in its
 * scripts, but its PI settings are dropped. After build_export either pi is set or pi_reason says
 * why not, and both renderers rely on that.
 */
#include "report/export.h"

#include <cmath>
#include <cstdio>

#include "report/report_data_file.h"
#include "text/escape.h"

namespace tf1::engine {

std::string exact_number(double x) {
    char buf[40];
    // Seventeen significant digits bring back the same double when read again, at the price of 0.1
    // showing as 0.10000000000000001. The longest such text has 24 characters, so the buffer is
    // large enough.
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

namespace {

SignalNames signal_names(const UsedColumn& c, const char* fallback) {
    // The given name wins, then the column header, then the fallback.
    return {c.name.empty() ? (c.header.empty() ? fallback : c.header) : c.name, c.unit};
}

std::string list(const std::vector<double>& v) {
    std::string s = "[";
    // The bracketed, comma-separated form is valid as a Python list and as an Octave row vector,
    // so both scripts share it.
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + exact_number(v[i]);
    return s + "]";
}

std::string signal_words(const char* role, const SignalNames& s) {
    return std::string(role) + " = '" + s.name + "'" + (s.unit.empty() ? "" : " [" + s.unit + "]");
}

// "+ 0.5 u[k-3]" with the sign folded into the operator.
std::string term(double c, const std::string& what) {
    // signbit also catches -0.0, so the sign shown is the stored one, and fabs keeps it from being
    // printed twice.
    return (std::signbit(c) ? " - " : " + ") + exact_number(std::fabs(c)) + " " + what;
}

std::string lagged(const char* s, std::size_t lag) { return std::string(s) + (lag ? "[k-" + std::to_string(lag) + "]" : "[k]"); }

std::string model_comment(const char* mark, const ModelExport& e) {
    // Each line must begin with the mark, or the script would no longer run.
    std::string c = e.withheld ? std::string(mark) + " WITHHELD, not to be believed: " + e.withheld_reason + "\n" : "";
    c += std::string(mark) + " The fitted model from " + signal_words("u", e.input) + " to " +
                    signal_words("y", e.output) + ", both as deviations from the operating point of the fit;\n" +
                    mark + " gain in " + e.gain_unit + ", sample time " +
                    (e.ts_known ? exact_number(e.ts) + " s" : "1 sample (the data have no Ts)") + ", input delay " +
                    std::to_string(e.delay) + " samples.\n";
    return c;
}

PiExport pi_export(const PiSettings& p, const DataSet& d) {
    PiExport x;
    x.kc = p.kc;
    x.ti = p.ti;
    x.ts = p.sample_time;
    x.kp = p.kc;
    // The parallel form multiplies Kc out: Kc = 2 and Ti = 8 s give Ki = 0.25 per second. Ti is
    // above 0 in settings that passed the rules' own tests.
    x.ki = p.kc / p.ti;
    x.kc_unit = controller_gain_unit(d);
    x.ki_unit = "(" + x.kc_unit + ")/s";
    // The velocity form the loop was checked with: u[k] = u[k-1] + Kc (1 + Ts/Ti) e[k] - Kc e[k-1].
    const double q0 = p.kc * (1 + p.sample_time / p.ti), q1 = -p.kc;
    // Coefficients are in falling powers of z. With Kc = 2, Ti = 8 and Ts = 1 they are 2.25 and -2
    // over z - 1, whose root at 1 is the integrator.
    x.numerator = {q0, q1};
    x.denominator = {1.0, -1.0};
    x.difference_equation = "u[k] = u[k-1]" + term(q0, "e[k]") + term(q1, "e[k-1]") + ",  e = setpoint - y";
    const std::string comment = "PI at Ts = " + exact_number(x.ts) + " s: Kc = " + exact_number(x.kc) + " " + x.kc_unit +
                                ", Ti = " + exact_number(x.ti) + " s (ideal); Kp = " + exact_number(x.kp) + " " +
                                x.kc_unit + ", Ki = " + exact_number(x.ki) + " " + x.ki_unit +
                                " (parallel); from e = setpoint - y to u\n";
    // The comment ends in a line break; without it the assignment to C would be part of the
    // comment.
    x.scipy = "# " + comment + "C = signal.dlti(" + list(x.numerator) + ", " + list(x.denominator) +
              ", dt=" + exact_number(x.ts) + ")\n";
    x.octave = "% " + comment + "C = tf(" + list(x.numerator) + ", " + list(x.denominator) + ", " + exact_number(x.ts) +
               ");\n";
    return x;
}

}  // namespace

ModelExport build_export(const FitReport& r) {
    ModelExport e;
    e.input = signal_names(r.data.u_used, "u");
    e.output = signal_names(r.data.y_used, "y");
    e.gain_unit = process_gain_unit(r.data);
    const std::vector<double>& x = r.outcome.params;
    const double b0 = x.front(), b1 = b1_of(r.form, x), a1 = x.back();
    e.delay = r.delay;
    e.ts_known = r.sample_time.has_value();
    // With no sample time one sample counts as 1, so ts may be called seconds only where ts_known
    // is true.
    e.ts = r.sample_time.value_or(1.0);
    e.withheld = r.withholding.withheld;
    e.withheld_reason = r.withholding.reason;
    // b1 stays in the numerator even when it is 0: (b0 z + b1), so that b0 acts at once.
    e.numerator = {b0, b1};
    e.denominator = {1.0, a1};
    // Each appended zero multiplies the denominator by z, which delays the output by one sample. A
    // delay of 2 gives [1, a1, 0, 0], that is z^3 + a1 z^2, under the numerator b0 z + b1.
    e.denominator.resize(2 + e.delay, 0.0);
    e.difference_equation =
        "y[k] =" + term(b0, lagged("u", e.delay)) + term(b1, lagged("u", e.delay + 1)) + term(-a1, "y[k-1]");
    // term puts a sign before the first coefficient too. A leading plus is dropped, turning "y[k]
    // = + 0.5 u[k]" into "y[k] = 0.5 u[k]", while a leading minus has to stay.
    if (e.difference_equation.compare(0, 9, "y[k] = + ") == 0) e.difference_equation.erase(7, 2);

    const std::string ts = exact_number(e.ts), num = list(e.numerator), den = list(e.denominator);
    // The import comes first because the PI lines appended further down use signal as well.
    e.scipy = "from scipy import signal\n" + model_comment("#", e) + "G = signal.dlti(" + num + ", " + den + ", dt=" + ts + ")\n";
    e.octave = "pkg load control\n" + model_comment("%", e) + "G = tf(" + num + ", " + den + ", " + ts + ");\n";

    // The delay is put in front as zeros, so a delay of 2 turns a response of 0.2, 0.38 into 0, 0,
    // 0.2, 0.38.
    e.step_response.assign(e.delay, 0.0);
    e.step_response.insert(e.step_response.end(), r.step.response.begin(), r.step.response.end());

    // The order matters: a withheld model gives no PI settings even if some passed their check,
    // and readings.pi must be known to exist before its settings are read. Only this first case
    // sets pi_withheld.
    if (r.withholding.withheld) {
        e.pi_withheld = true;
        e.pi_reason = "withheld: " + r.withholding.reason;
    } else if (!r.sample_time || !r.readings.pi) {
        e.pi_reason = "no sample time: give --ts, or a time column";
    } else if (!r.readings.pi->settings) {
        e.pi_reason = r.readings.pi->reason;
    } else {
        e.pi = pi_export(*r.readings.pi->settings, r.data);
        e.scipy += e.pi->scipy;
        e.octave += e.pi->octave;
    }
    if (!e.pi) {
        e.scipy += "# no PI settings: " + e.pi_reason + "\n";
        e.octave += "% no PI settings: " + e.pi_reason + "\n";
    }
    return e;
}

nlohmann::json export_json(const ModelExport& e) {
    const auto signal = [](const SignalNames& s) {
        // Names and units can carry bytes that are not UTF-8, on which the JSON library throws
        // when it writes the text out.
        return nlohmann::json{{"name", utf8_or_escaped(s.name)},
                              {"unit", s.unit.empty() ? nlohmann::json(nullptr) : nlohmann::json(utf8_or_escaped(s.unit))}};
    };
    nlohmann::json j = {{"input", signal(e.input)},
                        {"output", signal(e.output)},
                        {"gain_unit", utf8_or_escaped(e.gain_unit)},
                        {"numerator", e.numerator},
                        {"denominator", e.denominator},
                        {"ts", e.ts_known ? nlohmann::json(e.ts) : nlohmann::json(nullptr)},
                        {"delay", e.delay},
                        {"withheld", e.withheld},
                        {"withheld_reason", e.withheld ? nlohmann::json(utf8_or_escaped(e.withheld_reason)) : nlohmann::json(nullptr)},
                        {"difference_equation", e.difference_equation},
                        {"scipy", utf8_or_escaped(e.scipy)},
                        {"octave", utf8_or_escaped(e.octave)},
                        {"step_response", e.step_response}};
    if (e.pi) {
        const PiExport& p = *e.pi;
        j["pi"] = {{"withheld", false},
                   {"ts", p.ts},
                   {"ideal", {{"kc", p.kc}, {"ti", p.ti}, {"kc_unit", utf8_or_escaped(p.kc_unit)}, {"ti_unit", "s"}}},
                   {"parallel", {{"kp", p.kp}, {"ki", p.ki}, {"kp_unit", utf8_or_escaped(p.kc_unit)}, {"ki_unit", utf8_or_escaped(p.ki_unit)}}},
                   {"numerator", p.numerator},
                   {"denominator", p.denominator},
                   {"difference_equation", p.difference_equation}};
    } else {
        // withheld is false here as well when the sample time is missing or no setting passed, so
        // a reader should look for the reason key to learn that there are no settings.
        j["pi"] = {{"withheld", e.pi_withheld}, {"reason", utf8_or_escaped(e.pi_reason)}};
    }
    return j;
}

std::string export_text(const ModelExport& e) {
    std::string out = "Model: " + signal_words("u", e.input) + " -> " + signal_words("y", e.output) + ", gain in " +
                      e.gain_unit + (e.withheld ? " (WITHHELD, not to be believed: " + e.withheld_reason + ")" : "") + "\n  " +
                      e.difference_equation + "\n";
    if (e.pi) {
        const PiExport& p = *e.pi;
        out += "PI at Ts = " + exact_number(p.ts) + " s:\n  ideal     Kc = " + exact_number(p.kc) + " " + p.kc_unit +
               ", Ti = " + exact_number(p.ti) + " s\n  parallel  Kp = " + exact_number(p.kp) + " " + p.kc_unit +
               ", Ki = " + exact_number(p.ki) + " " + p.ki_unit + "\n  " + p.difference_equation + "\n";
    } else {
        out += "PI: none, " + e.pi_reason + "\n";
    }
    // Each heading is itself a comment in the language of its script, so it may be copied along
    // with it.
    return out + "\n# scipy.signal\n" + e.scipy + "\n% Octave (control package)\n" + e.octave;
}

}  // namespace tf1::engine
