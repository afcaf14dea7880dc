/*
 * Presents the PI rules applied to the fitted model: their formulas, a JSON block, a table that
 * the text form reuses, and SVG charts of the loop responses and the Bode plot. The rules come
 * from r.readings.tuning, and a rule's position in that list fixes its colour and dash in the
 * response charts. The JSON and the table replace the settings of a withheld fit with the reason.
 * The chart functions take the responses directly and do not see the withholding, so that decision
 * lies with their caller.
 */
#include "report/report_tuning.h"

#include <algorithm>
#include <cmath>

#include "report/report_derived.h"
#include "report/svg_axes.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

nlohmann::json maybe(const std::optional<double>& x) { return x ? nlohmann::json(*x) : nlohmann::json(nullptr); }

// i is the rule's position in the list. The modulo keeps the index inside the array, so a fourth
// rule would reuse the first one's colour.
const char* rule_colour(std::size_t i) {
    static constexpr const char* colours[] = {palette::blue, palette::orange, palette::vermillion};
    return colours[i % 3];
}
// Goes with rule_colour by the same index, so the lines differ by pattern as well as by colour. An
// empty pattern is a solid line.
const char* rule_dash(std::size_t i) {
    static constexpr const char* dashes[] = {"", "7 4", "2 3"};
    return dashes[i % 3];
}

nlohmann::json band_json(const LoopResponse& r) {
    return {{"time", r.time}, {"y", r.output.value}, {"lower", r.output.lower}, {"upper", r.output.upper}, {"u", r.input}};
}

bool withheld(const FitReport& r) { return r.withholding.withheld; }

// A loop may have no such margin, which reads "none" rather than a number. The unit needs its own
// leading space.
std::string margin(const std::optional<double>& x, const char* unit) { return x ? formatted("%.3g", *x) + unit : "none"; }

}  // namespace

std::string pi_rule_formula(PiRule rule) {
    switch (rule) {
        case PiRule::lambda:
            return "lambda (IMC) rule: Kc = tau / (K (lambda + theta_e)), Ti = tau";
        case PiRule::amigo:
            // With K = 1, tau = 1 and theta_e = 1 this gives Kc = 0.15 + (0.35 - 1/4) = 0.25 and
            // Ti = 0.35 + 13/20 = 1.
            return "AMIGO rule (Astrom and Hagglund, 2004): Kc = (0.15 + (0.35 - theta_e tau / (theta_e + tau)^2) tau / "
                   "theta_e) / K, Ti = 0.35 theta_e + 13 theta_e tau^2 / (tau^2 + 12 theta_e tau + 7 theta_e^2)";
        case PiRule::simc: break;
    }
    // Reached by the simc case, and placed after the switch so that the function returns text for
    // any value. With K = 2, tau = 10 and tau_c = theta_e = 1, Kc = 10 / (2 * 2) = 2.5 and Ti =
    // min(10, 8) = 8.
    return "SIMC rule (Skogestad, 2003): Kc = tau / (K (tau_c + theta_e)), Ti = min(tau, 4 (tau_c + theta_e))";
}

void add_tuning_json(nlohmann::json& j, const FitReport& r) {
    const std::optional<TuningResponses>& t = r.readings.tuning;
    // Without a sample time or tuning results j is left untouched: the keys are absent, not null.
    if (!r.sample_time || !t) return;
    nlohmann::json rules = nlohmann::json::array();
    for (const RuleResponse& rr : t->rules) {
        // A rule that stands alone counts as chosen whatever r.pi_rule says. tuning_table makes
        // the same test, and the two must agree or the JSON and the table would mark different
        // rules.
        const bool chosen = rr.rule == r.pi_rule.rule || t->rules.size() == 1;
        nlohmann::json e = {{"rule", rr.name}, {"chosen", chosen}};
        const PiTuning& p = rr.tuning;
        // A withheld fit still lists its rules, but each entry ends here with the reason and
        // without settings, checks or responses.
        if (withheld(r)) {
            e["settings"] = nullptr;
            e["reason"] = "withheld: " + r.withholding.reason;
            rules.push_back(e);
            continue;
        }
        // Accepted settings come first, then rejected ones, so the loop check is also reported for
        // settings that were turned down and shows what they failed on. With neither, "check" is
        // absent.
        if (const PiSettings* s = p.settings ? &*p.settings : p.rejected ? &*p.rejected : nullptr)
            e["check"] = loop_check_json(*s);
        if (p.settings) {
            const PiSettings& s = *p.settings;
            // AMIGO has no tuning parameter of this kind, so tau_c is null here and "none" in the
            // table.
            e["settings"] = {{"tau_c", rr.rule == PiRule::amigo ? nlohmann::json(nullptr) : nlohmann::json(s.tau_c)},
                             {"kc", s.kc},
                             {"ti", s.ti},
                             {"ts", s.sample_time},
                             {"effective_dead_time", s.effective_dead_time},
                             {"tau_c_how", s.tau_c_how}};
            e["stderr"] = {{"kc", maybe(s.kc_spread.sd)}, {"ti", maybe(s.ti_spread.sd)}};
            e["robust_stderr"] = {{"kc", maybe(s.kc_spread.robust_sd)}, {"ti", maybe(s.ti_spread.robust_sd)}};
            e["stable_draws"] = rr.stable_draws ? nlohmann::json(*rr.stable_draws) : nlohmann::json(nullptr);
            if (!rr.stable_draws) e["stable_draws_reason"] = rr.stable_draws_reason;
            e["setpoint_response"] = rr.setpoint ? band_json(*rr.setpoint) : nlohmann::json(nullptr);
            e["load_response"] = rr.load ? band_json(*rr.load) : nlohmann::json(nullptr);
        } else {
            e["settings"] = nullptr;
            e["reason"] = p.reason;
            // Rejected settings go under their own key, so a reader of "settings" cannot take them
            // for accepted ones.
            if (p.rejected) e["rejected"] = {{"tau_c", p.rejected->tau_c}, {"kc", p.rejected->kc}, {"ti", p.rejected->ti}};
        }
        rules.push_back(e);
    }
    j["pi_rules"] = rules;
    j["tuning_band"] = {{"draws", t->draws}, {"how", t->band_how}};
    j["load_step"] = {{"size", t->load_step}, {"how", t->load_step_how}};
    // Withholding is tested first, so its reason replaces bode_reason even when the Bode data is
    // missing as well.
    if (withheld(r) || !t->bode) {
        j["bode"] = nullptr;
        j["bode_reason"] = withheld(r) ? "withheld: " + r.withholding.reason : t->bode_reason;
        return;
    }
    const BodeBand& b = *t->bode;
    // Magnitudes are written as plain ratios; only the chart turns them into decibels.
    j["bode"] = {{"frequency", b.frequency},           {"magnitude", b.magnitude.value},
                 {"magnitude_lower", b.magnitude.lower}, {"magnitude_upper", b.magnitude.upper},
                 {"phase_deg", b.phase.value},          {"phase_lower", b.phase.lower},
                 {"phase_upper", b.phase.upper}};
}

std::vector<std::vector<std::string>> tuning_table(const FitReport& r) {
    // Row 0 holds the headings and each row has nine cells. tuning_text reads the verdict as cell
    // 8, so a column added or moved here has to be followed there.
    std::vector<std::vector<std::string>> rows{
        {"rule", "\u03c4c / \u03bb (s)", "Kc", "Ti (s)", "gain margin", "phase margin", "Ms", "stable loops of the drawn models", "verdict"}};
    const std::optional<TuningResponses>& t = r.readings.tuning;
    if (!t) return rows;
    for (const RuleResponse& rr : t->rules) {
        const bool chosen = rr.rule == r.pi_rule.rule || t->rules.size() == 1;
        std::vector<std::string> row{rr.name + (chosen ? " (to act on)" : "")};
        const PiSettings* s = rr.tuning.settings ? &*rr.tuning.settings : rr.tuning.rejected ? &*rr.tuning.rejected : nullptr;
        // Dropping the pointer sends a withheld fit into the branch for rules without settings,
        // even if settings were computed.
        if (withheld(r)) s = nullptr;
        if (!s) {
            // The name, seven blanks and the reason make up the nine cells. tuning_text recognises
            // such a row by its blank cells 1 and 2.
            row.insert(row.end(), 7, "");
            row.push_back(withheld(r) ? "withheld: " + r.withholding.reason : rr.tuning.reason);
            rows.push_back(row);
            continue;
        }
        row.push_back(rr.rule == PiRule::amigo ? "none" : g(s->tau_c));
        row.push_back(g(s->kc));
        row.push_back(g(s->ti));
        row.push_back(margin(s->check.gain_margin, ""));
        row.push_back(margin(s->check.phase_margin, " deg"));
        row.push_back(formatted("%.3g", s->check.ms));
        // Reads, for example, "970 of 1000", the second number being the draws shared by all
        // rules.
        row.push_back(rr.stable_draws ? std::to_string(*rr.stable_draws) + " of " + std::to_string(t->draws)
                                      : rr.stable_draws_reason);
        // tuning_text compares this cell with the exact word "passes", so a change of wording must
        // be made in both places.
        row.push_back(rr.tuning.settings ? "passes" : "withheld: " + rr.tuning.reason);
        rows.push_back(row);
    }
    return rows;
}

namespace {

// Left-aligned (width < 0) or right-aligned in |width| columns.
std::string pad(const std::string& s, int width) {
    // The width counts bytes, so columns line up only for ASCII text. "Kc" at width 11 gets nine
    // spaces before it and at -26 gets 24 after it; text that is too long is kept whole.
    const std::size_t w = static_cast<std::size_t>(width < 0 ? -width : width);
    if (s.size() >= w) return s;
    return width < 0 ? s + std::string(w - s.size(), ' ') : std::string(w - s.size(), ' ') + s;
}

std::string text_row(const std::vector<std::string>& w) {
    // One width for each of the first seven cells. The eighth is last on the line and needs none,
    // and the ninth, the verdict, is left to the caller.
    static constexpr int widths[] = {-26, 10, 11, 10, 7, 10, 6};
    std::string out = " ";
    for (std::size_t i = 0; i < 7; ++i) out += " " + pad(w[i], widths[i]);
    return out + "  " + w[7] + "\n";
}

}  // namespace

std::string tuning_text(const FitReport& r) {
    if (!r.sample_time || !r.readings.tuning) return "";
    const auto rows = tuning_table(r);
    if (withheld(r)) return "\nPI rules: withheld: " + r.withholding.reason + "\n";
    std::string out = "\nPI rules, each checked in a loop with the model at Ts (responses: --json, the report page)\n";
    // Takes the place of heading row 0 with shorter ASCII names, which is why the loop starts at
    // 1.
    out += text_row({"rule", "tau_c/lam", "Kc", "Ti", "GM", "PM", "Ms", "stable loops of the drawn models"});
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& w = rows[i];
        // A rule without settings gets its name and the reason on one line instead of a row of
        // blanks.
        if (w[1].empty() && w[2].empty()) {
            out += "  " + pad(w[0], -26) + " " + w[8] + "\n";
            continue;
        }
        out += text_row(w);
        // A pass is not spelled out; any other verdict goes on a line of its own under the
        // numbers.
        if (w[8] != "passes") out += "    " + w[8] + "\n";
    }
    return out;
}

namespace {

// Points whose y is not finite are skipped, so a line joins the neighbours across the gap. The
// others are clamped to the axis range: a value beyond it runs along the edge of the plot instead
// of leaving it. The shorter of x and y sets the length.
std::string pts(const PlotArea& a, const std::vector<double>& x, const std::vector<double>& y) {
    std::string s;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        if (std::isfinite(y[i])) {
            const double v = std::clamp(y[i], a.y.lo, a.y.hi);
            s += svg_number(a.px(x[i])) + "," + svg_number(a.py(v)) + " ";
        }
    return s;
}

std::string band_polygon(const PlotArea& a, const std::vector<double>& x, const Band& b, const char* colour) {
    std::string p = pts(a, x, b.upper);
    // The outline runs along the upper bound from left to right and back along the lower one. For
    // x = 0, 1, 2 the order is upper 0, 1, 2, then lower 2, 1, 0; unreversed, the outline would
    // cross itself. The lower bound must be as long as x, or the reversed pairs no longer match.
    std::vector<double> rx(x.rbegin(), x.rend()), rl(b.lower.rbegin(), b.lower.rend());
    p += pts(a, rx, rl);
    return "<polygon fill=\"" + std::string(colour) + "\" fill-opacity=\"0.18\" stroke=\"none\" points=\"" + p + "\"/>\n";
}

std::string curve(const PlotArea& a, const std::vector<double>& x, const std::vector<double>& y, const char* colour,
                  const char* dash) {
    return "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\"" +
           (*dash ? " stroke-dasharray=\"" + std::string(dash) + "\"" : std::string()) + " points=\"" + pts(a, x, y) +
           "\"/>\n";
}

// The values' range, the bands included only within twice the curves' own
// spread (a diverging draw would flatten every curve).
Range clipped_range(const std::vector<const std::vector<double>*>& curves,
                    const std::vector<const std::vector<double>*>& bands) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const auto* c : curves)
        for (const double v : *c)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // Still false when no finite value was found, as lo stays at +infinity and hi at -infinity;
    // the plot then gets a plain 0 to 1 range.
    if (!(lo <= hi)) return {0, 1};
    // The lower limit keeps the span above zero for a flat curve.
    const double span = std::max(hi - lo, 1e-12 * std::max(1.0, std::abs(hi)));
    // Curves from 0 to 1 have a span of 1, so the bands can stretch the range to -1 and 2 at most:
    // a band value of 50 counts as 2.
    const double floor = lo - span, ceiling = hi + span;
    for (const auto* c : bands)
        for (const double v : *c)
            if (std::isfinite(v)) lo = std::min(lo, std::max(v, floor)), hi = std::max(hi, std::min(v, ceiling));
    return {lo, hi};
}

}  // namespace

SvgPicture loop_response_chart(const TuningResponses& t, bool load) {
    SvgPicture pic{900, 300, "", load ? "load-step responses of the tuned loops with their 95% bands"
                                       : "setpoint-step responses of the tuned loops with their 95% bands"};
    std::vector<const std::vector<double>*> curves, bands;
    double t_end = 0;
    for (const RuleResponse& r : t.rules)
        if (const auto& resp = load ? r.load : r.setpoint) {
            curves.push_back(&resp->output.value);
            bands.push_back(&resp->output.lower);
            bands.push_back(&resp->output.upper);
            if (!resp->time.empty()) t_end = std::max(t_end, resp->time.back());
        }
    // Adds 0 to the curves so that the y axis includes the zero line, and leaves something to
    // scale by when no rule has a response.
    std::vector<double> zero{0.0};
    curves.push_back(&zero);
    const Range yr = clipped_range(curves, bands);
    // Without any time values t_end is 0, and an axis from 0 to 1 is drawn instead of an empty
    // one.
    const PlotArea a{80, 34, 790, 200, nice_range(0, t_end > 0 ? t_end : 1, 10), nice_range(yr.lo, yr.hi, 5)};
    std::string& b = pic.body;
    b += "<rect width=\"900\" height=\"300\" fill=\"#ffffff\"/>\n";
    b += draw_axes(a, {load ? "Load step at the process input at time 0 (" + t.load_step_how + "), setpoint 0" : "Setpoint step: unit step at time 0",
                       "time (s)", "output y", 10, 5});
    std::vector<LegendEntry> legend;
    // SVG paints in document order, so all bands go in first and the second loop lays the curves
    // on top. Both loops take the colour from the position in t.rules, so a rule without a
    // response does not shift the colours of the others.
    for (std::size_t i = 0; i < t.rules.size(); ++i) {
        const auto& resp = load ? t.rules[i].load : t.rules[i].setpoint;
        if (!resp) continue;
        b += band_polygon(a, resp->time, resp->output, rule_colour(i));
    }
    for (std::size_t i = 0; i < t.rules.size(); ++i) {
        const auto& resp = load ? t.rules[i].load : t.rules[i].setpoint;
        if (!resp) continue;
        b += curve(a, resp->time, resp->output.value, rule_colour(i), rule_dash(i));
        legend.push_back({t.rules[i].name, rule_colour(i), 2, rule_dash(i), false});
    }
    // One grey entry stands for the bands of all rules, and only if a curve was drawn.
    if (!legend.empty()) legend.push_back({"95% bands", palette::grey, 1, "", true});
    b += draw_legend(a.left + a.width, a.top + a.height + 50, legend);
    return pic;
}

SvgPicture bode_chart(const BodeBand& bode) {
    SvgPicture pic{900, 470, "", "Bode plot of the model with its 95% band"};
    auto logs = [](const std::vector<double>& v, double factor) {
        std::vector<double> out;
        // Zero and negative values have no logarithm and become NAN, which the range and the point
        // list skip when it is a y value. A factor of 20 gives decibels (0.1 becomes -20), a
        // factor of 1 the plain exponent for the frequency axis (100 becomes 2).
        for (const double x : v) out.push_back(x > 0 ? factor * std::log10(x) : NAN);
        return out;
    };
    const std::vector<double> x = logs(bode.frequency, 1);
    const Band mag{logs(bode.magnitude.value, 20), logs(bode.magnitude.lower, 20), logs(bode.magnitude.upper, 20)};
    // Takes the first and last frequency as the limits, which relies on the frequencies being in
    // ascending order.
    const Range xr = x.empty() ? Range{0, 1} : Range{x.front(), x.back()};
    const Range mr = clipped_range({&mag.value}, {&mag.lower, &mag.upper});
    const Range pr = clipped_range({&bode.phase.value}, {&bode.phase.lower, &bode.phase.upper});
    const PlotArea top{80, 34, 790, 170, nice_range(xr.lo, xr.hi, 8), nice_range(mr.lo, mr.hi, 4)};
    // Reuses the x range, left edge and width of the upper panel, so a frequency sits at the same
    // place in both. The upper panel ends at 34 + 170 = 204, which leaves 40 units between them.
    const PlotArea low{80, 244, 790, 170, top.x, nice_range(pr.lo, pr.hi, 4)};
    std::string& b = pic.body;
    b += "<rect width=\"900\" height=\"470\" fill=\"#ffffff\"/>\n";
    b += draw_axes(top, {"Bode plot of the model (to the Nyquist frequency)", "", "magnitude (dB)", 8, 4});
    b += band_polygon(top, x, mag, palette::sky);
    b += curve(top, x, mag.value, palette::blue, "");
    b += draw_axes(low, {"", "log10 of the frequency (rad/s)", "phase (deg)", 8, 4});
    b += band_polygon(low, x, bode.phase, palette::sky);
    b += curve(low, x, bode.phase.value, palette::blue, "");
    // The legend sits at 244 + 170 + 50 = 464, just inside the picture's height of 470; a taller
    // panel needs a taller picture.
    b += draw_legend(low.left + low.width, low.top + low.height + 50,
                     {{"the model", palette::blue, 2, "", false}, {"95% band", palette::sky, 1, "", true}});
    return pic;
}

}  // namespace tf1::engine
