/*
 * Assembles the report of a fit as one HTML page with its style sheet and pictures inline.
 * report_html calls the section functions in page order and joins the markup they return; several
 * return an empty string when the fit has nothing for them. html_table, figure and badge take
 * plain text and escape it, while paragraphs put together by hand escape their own. Figures that
 * do not hold stay visible but struck through: in table cells by marks that cell_html turns into
 * elements, in paragraphs by direct markup.
 */
#include "report/report_validation.h"
#include "report/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "platform/utc_time.h"
#include "report/report.h"
#include "report/report_data_file.h"
#include "report/report_delay.h"
#include "report/report_derived.h"
#include "report/report_joint.h"
#include "report/report_operating_point.h"
#include "report/report_records.h"
#include "report/report_tuning.h"
#include "fit/decimation_filter.h"
#include "report/residual_tests_report.h"
#include "report/svg_axes.h"
#include "report/svg_charts.h"
#include "readings/first_order.h"
#include "text/text_format.h"
#include "tf1_version.h"

namespace tf1::engine {
namespace {

using Row = std::vector<std::string>;

// Length of the enlarged view of a record's start. It is drawn when the record has more than twice
// as many samples, so from 301 on; a shorter record is readable at full length.
constexpr std::size_t kDetailSamples = 150;

// Infinity and NaN become words, so a caller may pass NAN for a missing figure and still get a
// readable cell.
std::string number(double x, const char* fmt = "%.6g") { return std::isfinite(x) ? formatted(fmt, x) : "not finite"; }

// A cell shown struck through: a figure that does not hold (the fit did not
// converge), kept visible so that the reader sees what is withheld.
// Within a cell's text, a struck span runs from kStruck to kStruckEnd.
constexpr char kStruck = '\x01', kStruckEnd = '\x02';
// The marks are control characters because the text is escaped later: an element written here
// would come out as visible angle brackets. Use it for table body cells, the one place where
// cell_html reads the marks.
std::string struck(const std::string& text) { return kStruck + text + kStruckEnd; }
std::string struck_if(bool strike, const std::string& text) { return strike ? struck(text) : text; }

std::string cell_html(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    // Copies the text in turns, a plain stretch and then a struck one, escaping each piece by
    // itself so that the marks never reach the output of a well-formed cell. For "1.5 (", a struck
    // "sd 0.2" and ")", the first turn writes the opening and the struck part and the second
    // writes the closing parenthesis.
    while (at < text.size()) {
        const std::size_t open = text.find(kStruck, at);
        out += xml_escaped(text.substr(at, open == std::string::npos ? std::string::npos : open - at));
        if (open == std::string::npos) break;
        // The first end mark closes the span, so spans must not be nested. If the end mark is
        // missing, the rest of the cell is struck.
        const std::size_t close = text.find(kStruckEnd, open);
        out += "<del>" + xml_escaped(text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1)) +
               "</del>";
        at = close == std::string::npos ? text.size() : close + 1;
    }
    return out;
}

// "value unit (sd x unit, robust sd y unit)", or the reason there is none;
// the standard deviations struck through when they do not hold.
// A unit from the header after a number (" °C/%"), or nothing where a
// unit is unknown and only words would say it.
std::string unit_after(const std::string& unit) {
    // The word " per " is what tells a spelled-out unit from a real one: "°C/%" is kept with a
    // space before it, while "units of y per unit of u" gives nothing.
    return unit.find(" per ") == std::string::npos ? " " + xml_escaped(unit) : std::string();
}

// Strikes the deviations alone and leaves the value readable, since a withheld fit still shows its
// estimate as it stands. `unit` must bring its own leading space.
std::string with_sd(const Uncertain& q, const char* unit, bool withheld) {
    if (!q.value) return "none: " + q.reason;
    const std::string sds = (q.sd ? "sd " + number(*q.sd) + unit : std::string("sd n/a")) +
                            (q.robust_sd ? ", robust sd " + number(*q.robust_sd) + unit : std::string());
    return number(*q.value) + unit + " (" + struck_if(withheld, sds) + ")";
}

// text: cells aligned left (sentences), else right (numbers).
std::string html_table(const std::string& id, const std::string& caption, const Row& header,
                       const std::vector<Row>& rows, bool text = false) {
    // Body cells go through cell_html and may hold struck spans; the id, caption and headings are
    // merely escaped, so marks there would not be turned into elements.
    std::string out = "<table id=\"" + xml_escaped(id) + "\"" + (text ? " class=\"text\"" : "") + ">\n<caption>" + xml_escaped(caption) + "</caption>\n";
    // An empty header means a table of name and value pairs, which gets no heading row.
    if (!header.empty()) {
        out += "<tr>";
        for (const std::string& h : header) out += "<th>" + xml_escaped(h) + "</th>";
        out += "</tr>\n";
    }
    for (const Row& r : rows) {
        out += "<tr>";
        // The first cell of a row is its name and becomes a row heading, which the style sheet
        // aligns left.
        for (std::size_t i = 0; i < r.size(); ++i)
            out += (i == 0 ? "<th scope=\"row\">" : "<td>") + cell_html(r[i]) + (i == 0 ? "</th>" : "</td>");
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

// The picture's markup goes in as it is, the caption is escaped. The id has to differ from those
// of the other figures on the page.
std::string figure(const SvgPicture& picture, const std::string& id, const std::string& caption) {
    return "<figure>\n" + svg_inline(picture, id) + "<figcaption>" + xml_escaped(caption) + "</figcaption>\n</figure>\n";
}

// Three outcomes, not two, because a test that could not be computed, or a figure with no pass
// mark, must not look like either a success or a failure. badge turns them into the style sheet's
// class names.
enum class Judged { good, bad, neutral };

// A residual test's verdict in words, and whether it speaks for the model:
// neutral when the test could not be computed.
struct Verdict {
    Judged judged = Judged::neutral;
    std::string text;
};

// An empty t.pass means the test was not computed, and t.reason is shown. Otherwise t.p_value must
// be set, as it is read unchecked.
Verdict residual_test_verdict(const CorrelationTest& t) {
    if (!t.pass) return {Judged::neutral, "not computed: " + t.reason};
    const std::string p = p_value_text(*t.p_value);
    return *t.pass ? Verdict{Judged::good, "pass at the 1% level, " + p} : Verdict{Judged::bad, "FAIL at the 1% level, " + p};
}

// What a residual test measured, shown beside its picture.
std::vector<Row> residual_test_rows(const CorrelationTest& t, const char* statistic) {
    // The range is inclusive, hence the minus one: first lag 0 with 25 lags reads 0 … 24.
    const int first = t.first_lag;
    std::vector<Row> rows{{"lags", std::to_string(first) + " \u2026 " + std::to_string(first + t.lags - 1)}};
    // The three rows on the statistic go together and are left out when there is none; the p-value
    // must then be set along with the statistic. The other rows are shown in both cases, with the
    // verdict giving the reason.
    if (t.statistic) {
        rows.push_back({statistic, number(*t.statistic, "%.4g")});
        rows.push_back({"against", "\u03c7\u00b2(" + std::to_string(t.dof) + ")"});
        // A p-value too small for a double arrives as exactly 0, which would read as an
        // impossibility, so a bound is printed instead.
        rows.push_back({"p-value", *t.p_value > 0 ? number(*t.p_value, "%.3g") : "< 1e-300"});
    }
    rows.push_back({"verdict", residual_test_verdict(t).text});
    rows.push_back({"largest |r| of a lag", t.max_abs ? number(*t.max_abs, "%.4f") : "n/a"});
    rows.push_back({"99% band of one lag", "\u00b1" + number(t.bound, "%.4f")});
    return rows;
}

// The tick or cross repeats what the colour says, so the verdict can still be told in a black and
// white print. Neutral badges have no mark.
std::string badge(Judged j, const std::string& label, const std::string& value) {
    const char* kind = j == Judged::good ? "good" : j == Judged::bad ? "bad" : "neutral";
    const char* mark = j == Judged::good ? "\u2713 " : j == Judged::bad ? "\u2717 " : "";
    return std::string("<div class=\"badge ") + kind + "\"><span class=\"mark\">" + mark + "</span>" + xml_escaped(label) +
           ": <b>" + xml_escaped(value) + "</b></div>\n";
}

Judged judged(bool good) { return good ? Judged::good : Judged::bad; }

std::string verdict_strip(const FitReport& r) {
    const FitStatistics& s = r.stats;
    std::string out = "<div class=\"verdicts\" id=\"verdicts\">\n";
    out += badge(judged(r.outcome.converged), "fit stopped", status_word(r.outcome.status));
    // How high a fit is good enough depends on the noise: the figure is shown, not judged.
    out += badge(Judged::neutral, "fit", number(s.fit_percent, "%.2f") + " %");
    if (r.validation)
        out += badge(Judged::neutral, "validation fit", number(r.validation->fit_percent, "%.2f") + " %");
    // A test that was not computed gives a neutral badge with its reason, so the strip keeps the
    // same badges whatever could be tested.
    const Verdict a = residual_test_verdict(s.autocorrelation), c = residual_test_verdict(s.cross_correlation);
    out += badge(a.judged, "residuals white", a.text);
    out += badge(c.judged, "residuals independent of u", c.text);
    const Verdict f = residual_test_verdict(s.feedback);
    out += badge(f.judged, "no feedback in the data", f.text);
    const DerivedQuantities& m = r.readings.derived;
    // An integrating process is not judged: its pole lies at 1 within the noise, and calling it
    // good or bad would depend on chance. A pole without a value becomes NAN here and is printed
    // as "not finite".
    out += badge(r.readings.integrating ? Judged::neutral : judged(m.stable), "pole " + number(m.pole.value.value_or(NAN), "%.4g"),
                 pole_verdict(r.readings));
    return out + "</div>\n";
}

// Why figures that hold only at a least-squares minimum are struck through.
std::string withheld_reason(const FitReport& r) { return r.withholding.reason; }

// Which standard deviations the page gives first, and why.
std::string believed_words(const FitReport& r) {
    // Shared by the note above the estimates and the caption of the equivalent's table, so both
    // give the same advice. The text is not escaped here; the places that use it do that.
    return std::string(r.stderr_advice.robust ? "robust" : "classical") + " standard deviations: " + r.stderr_advice.reason;
}

// Beneath the verdicts of a fit that did not converge: what its figures are.
std::string caution(const FitReport& r) {
    // Empty for a fit that is not withheld, so report_html can append the result without a test.
    // The same withholding flag controls the strike-through in the sections below.
    if (!r.withholding.withheld) return "";
    return "<p class=\"caution\" id=\"not-converged\"><b>Not a result to act on:</b> " + xml_escaped(withheld_reason(r)) +
           ". The estimate is shown as it stands; its standard deviations, intervals and the PI settings do not hold, "
           "so they are struck through below.</p>\n";
}

// Beneath the verdicts: what the tests and the data say against the model.
std::string caveats_html(const FitReport& r) {
    if (r.caveats.empty()) return "";
    std::string out = "<div class=\"caution\" id=\"caveats\"><b>Caveats</b> (for the model, its equivalent and the PI "
                      "settings)<ul>";
    for (const std::string& c : r.caveats) out += "<li>" + xml_escaped(c) + "</li>";
    return out + "</ul></div>\n";
}

// What the fit is for, in one line beneath the verdicts: the equivalent
// first-order-plus-dead-time process and the PI settings read off it, with
// the standard deviations the page tells the reader to believe.
std::string model_summary(const FitReport& r) {
    const ModelReadings& m = r.readings;
    // No equivalent, no summary line; the reason is given further down in the section on the
    // equivalent.
    if (!m.fopdt || !m.fopdt->model) return "";
    const Fopdt& f = *m.fopdt->model;
    const bool robust = r.stderr_advice.robust, withheld = r.withholding.withheld;
    // Builds markup, not cell text: the strike-through is written as an element because cell_html
    // does not see this paragraph. Just the spread is struck, and it disappears when the chosen
    // kind of deviation is missing.
    auto q = [&](const char* name, const Uncertain& v, const char* unit) {
        if (!v.value) return std::string(name) + " none";
        const std::optional<double> sd = robust ? v.robust_sd : v.sd;
        const std::string spread = sd ? " \u00b1 " + number(*sd, "%.2g") : "";
        return std::string(name) + " = " + number(*v.value, "%.4g") + (withheld && sd ? "<del>" + spread + "</del>" : spread) +
               unit;
    };
    // A dead time fixed by the delay has no spread to show, so it is worded apart from the
    // estimated one.
    const std::string theta = f.dead_time_fixed ? "\u03b8 = " + number(*f.dead_time.value, "%.4g") + " s fixed by the delay"
                                                : q("\u03b8", f.dead_time, " s");
    std::string out = "K e<sup>\u2212\u03b8s</sup> / (\u03c4s + 1): " + q("K", f.gain, unit_after(process_gain_unit(r.data)).c_str()) + ", " +
                      q("\u03c4", f.time_constant, " s") + ", " + theta + " (\u00b1 one " +
                      (robust ? "robust sd: " + xml_escaped(r.stderr_advice.reason) : std::string("sd")) + ")";
    if (m.pi && m.pi->settings) {
        const PiSettings& chosen = *m.pi->settings;
        // tau_c is given under the name the rule uses for it, λ or τc. AMIGO is named alone,
        // having no such choice.
        const std::string how = chosen.rule == PiRule::amigo ? "AMIGO"
                                : chosen.rule == PiRule::lambda ? "lambda, \u03bb = " + number(chosen.tau_c, "%.4g") + " s"
                                                                : "SIMC, \u03c4c = " + number(chosen.tau_c, "%.4g") + " s";
        const std::string pi = "PI settings (" + how + "): Kc = " +
                               number(m.pi->settings->kc, "%.4g") + unit_after(controller_gain_unit(r.data)) + ", Ti = " + number(m.pi->settings->ti, "%.4g") + " s";
        // Withheld settings are struck as a whole, values included, since they would be the first
        // thing a reader acts on; the reason stands beside them.
        out += "<br>" + (withheld ? "<del>" + pi + "</del> withheld: " + xml_escaped(withheld_reason(r)) : pi);
    }
    return "<p class=\"summary\" id=\"model-summary\">" + out + "</p>\n";
}

// "u \u2212 (0.5 + 0.001 k)": a removed straight line, k the sample.
std::string line_words(const char* name, double offset, double slope) {
    // The sign of the slope goes into the operator and its size follows, so offset 0.5 with slope
    // -0.002 reads u − (0.5 − 0.002 k), not "+ -0.002".
    return std::string(name) + " \u2212 (" + number(offset) + (slope < 0 ? " \u2212 " : " + ") + number(std::abs(slope)) + " k)";
}

// "u \u2212 40" or "u + 0.08": a removed offset.
std::string offset_words(const char* name, double offset, const std::string& unit) {
    // Subtracting a negative offset is shown as an addition: the offset -0.08 gives u + 0.08.
    return std::string(name) + (offset < 0 ? " + " : " \u2212 ") + number(std::abs(offset)) + unit_suffix(unit);
}

// What was done to the record before the fit, beyond centring: decimation
// and a removed straight line, each on a line of its own beneath the summary.
std::string preparation_lines(const FitReport& r) {
    std::string out;
    // A factor of 1 keeps the record as it was, so it is not reported as decimation.
    if (r.decimation && r.decimation->factor > 1) {
        const Decimation& d = *r.decimation;
        // The shift is counted in samples of the input record, not of the decimated one. By (K −
        // 1)/2, K = 5 shifts by 2 input samples, which is 8 s for a record sampled every 4 s.
        std::string shift = number(d.dead_time_shift_samples) + " input samples";
        if (r.sample_time) shift += " (" + number(r.dead_time_shift) + " s)";
        out += "<p class=\"prepared\" id=\"decimation\">Decimated: K = " + std::to_string(d.factor) +
               (d.automatic ? " (auto)" : "") + ", " + std::to_string(d.kept) + " of " + std::to_string(d.input_n) +
               " samples kept" + (r.sample_time ? ", fitted at Ts = " + number(*r.sample_time) + " s" : std::string()) +
               "; filter: " + xml_escaped(decimation_filter_name(d.factor)) + "; dead-time shift (K \u2212 1)/2 = " +
               shift + (r.readings.fopdt && r.readings.fopdt->model ? ", included in \u03b8" : "") + ".</p>\n";
    }
    if (r.data.centering == Centering::linear)
        out += "<p class=\"prepared\" id=\"detrend\">Detrended: the least-squares lines " +
               xml_escaped(line_words("u", r.data.u_offset, r.data.u_slope)) + " and " +
               xml_escaped(line_words("y", r.data.y_offset, r.data.y_slope)) +
               " removed (k = 0, 1, \u2026 the sample; slopes per sample).</p>\n";
    // What reading the files noticed (a --ts the time column disagrees with, ...).
    std::vector<std::string> notes = r.data.notes;
    // Notes on the validation file follow those on the fitted one in a single list. The list is a
    // copy, so the report itself is left unchanged.
    if (r.validation) notes.insert(notes.end(), r.validation->data.notes.begin(), r.validation->data.notes.end());
    for (const std::string& note : notes) out += "<p class=\"prepared\">Note: " + xml_escaped(note) + ".</p>\n";
    return out;
}

// How the plotted u and y relate to the file's numbers.
std::string centring_words(const DataSet& d) {
    // Used by the cases that remove a constant; a removed line is described by its own offset and
    // slope instead.
    const std::string offsets = number(d.u_offset) + unit_suffix(d.u_used.unit) + ", " + number(d.y_offset) + unit_suffix(d.y_used.unit);
    // The wording must follow the centring that was applied, or the axes could not be traced back
    // to the file. Initial centring has two wordings: with more than one initial sample
    // centering_words describes them, else they are plainly the first samples.
    switch (d.centering) {
        case Centering::none: return "";
        case Centering::mean: return "; u and y less their means (" + offsets + ")";
        case Centering::initial:
            return "; u and y less their " + std::string(d.initial_samples > 1 ? centering_words(d) : "first samples") + " (" +
                   offsets + ")";
        case Centering::linear:
            return "; " + line_words("u", d.u_offset, d.u_slope) + ", " + line_words("y", d.y_offset, d.y_slope);
        case Centering::automatic:
            return "; u and y less their first samples (" + offsets + ")";
    }
    return "";
}

std::string time_series_figure(const std::string& id, const std::string& title, const DataSet& data,
                               const std::vector<double>& model, const std::vector<double>& residual,
                               std::optional<double> ts, double fit) {
    // The chart input holds pointers to the caller's vectors, not copies. They stay valid here
    // because both charts are drawn before the function returns; do not keep t beyond that.
    TimeSeries t;
    t.title = title;
    t.u = &data.u;
    t.y = &data.y;
    t.model = &model;
    t.residual = &residual;
    t.sample_time = ts;
    t.u_name = data.u_column;
    t.y_name = data.y_column;
    t.fit_percent = fit;
    // Without a sample time the axis counts samples, and the caption says so, since the curve
    // alone would not show it.
    const std::string axis = ts ? "time in seconds (Ts = " + number(*ts) + " s)" : "time in samples (no --ts given)";
    std::string out = figure(time_series_chart(t), id, title + ": " + axis + centring_words(data));
    // A long record is dense at full length: its start, larger, shows how closely the model follows.
    if (data.y.size() > 2 * kDetailSamples)
        out += figure(output_detail_chart(t, kDetailSamples), id + "-detail",
                      "the first " + std::to_string(kDetailSamples) + " samples, measured as circles");
    return out;
}

std::string correlation_section(const FitReport& r) {
    const FitStatistics& s = r.stats;
    // The lists start at different lags. A residual's correlation with itself at lag 0 is 1 by
    // definition and says nothing, so that one starts at 1; u at the same instant may well matter,
    // so the other starts at 0. The number given must match the first entry of the list, or the
    // stems would stand at the wrong lags.
    Correlations a{"Residual autocorrelation", r.autocorrelations, 1, s.autocorrelation.bound};
    Correlations c{"Cross-correlation of residual and earlier u", r.cross_correlations, 0, s.cross_correlation.bound};
    // Gaps in y break the even spacing that lags count on, so both charts are handed the reason to
    // show for being empty.
    if (r.data.missing_y > 0) a.empty_because = c.empty_because = "y has gaps";
    std::string out = "<h2>Residual tests</h2>\n<p>Each test weighs all its lags together (a portmanteau test at the 1% "
                      "level). White residuals that do not depend on earlier inputs stay inside the shaded band of one "
                      "lag at almost every lag; stems outside it are drawn heavier.</p>\n<div class=\"pair\">\n";
    // Picture and table share one block, so they stay together when the page is narrow and the
    // pair wraps.
    out += "<div>" + figure(correlation_chart(a), "fig-autocorrelation", "residual with itself, lags 1 \u2026 M") +
           html_table("tab-autocorrelation", "Autocorrelation test", {}, residual_test_rows(s.autocorrelation, "Ljung\u2013Box Q")) +
           "</div>\n";
    out += "<div>" + figure(correlation_chart(c), "fig-cross-correlation", "residual with u lag samples earlier, lags 0 \u2026 M") +
           html_table("tab-cross-correlation", "Cross-correlation test", {}, residual_test_rows(s.cross_correlation, "n r\u1d40R\u207b\u00b9r")) +
           "</div>\n";
    // The feedback test has a table but no picture; it stands below the pair.
    out += "</div>\n<div>" +
           html_table("tab-feedback", "Feedback test (later u against the residuals, lags 1 \u2026 M)", {},
                      residual_test_rows(s.feedback, "n r\u1d40R\u207b\u00b9r")) +
           "</div>\n";
    return out;
}

// The dead time of a first-order-plus-dead-time equivalent, once the report
// carries one; the step response marks it.
std::optional<double> dead_time_of(const FitReport& r) {
    const ModelReadings& m = r.readings;
    // Gives nothing when there is no equivalent, so callers can treat a missing dead time and a
    // missing model alike.
    if (!m.fopdt || !m.fopdt->model) return std::nullopt;
    return m.fopdt->model->dead_time.value;
}

std::string step_section(const FitReport& r) {
    const DerivedQuantities& m = r.readings.derived;
    const std::optional<double> tau = m.time_constant ? m.time_constant->value : std::nullopt;
    // A missing DC gain is passed as NAN, whereas the time constant and dead time stay optional.
    StepChart chart{r.step.response, r.step.half_width, r.sample_time, m.dc_gain.value.value_or(NAN), tau, dead_time_of(r)};
    // The plug-in's response has no delay: the model's input is u r.delay
    // samples earlier, so its output stays at zero (exactly, no band) that long.
    chart.response.insert(chart.response.begin(), r.delay, 0.0);
    // The band needs the same shift to stay lined up with the response. An empty band means there
    // is none, and padding it would turn it into one of the wrong length.
    if (!chart.half_width.empty()) chart.half_width.insert(chart.half_width.begin(), r.delay, 0.0);
    std::string caption = "response of the estimated model to a unit step in u";
    if (r.delay > 0) caption += ", its input delayed " + std::to_string(r.delay) + (r.delay == 1 ? " sample" : " samples");
    // Withholding is tested first, because a withheld fit may still have a band: it is cleared
    // from the chart here, and the caption says why. The other branches tell a missing covariance
    // from a band that is drawn.
    if (r.withholding.withheld) {
        caption += "; no band: " + withheld_reason(r);
        chart.half_width.clear();
    } else if (r.step.half_width.empty()) {
        caption += " (no band: no covariance)";
    } else {
        // The largest half-width is put in figures because a narrow band can vanish behind the
        // line of the curve.
        caption += "; band \u00b1 t(0.975, n \u2212 p)\u00b7sd from the covariance of the estimate, at most \u00b1" +
                   number(r.step.widest, "%.3g");
    }
    return "<h2>Step response</h2>\n" + figure(step_response_chart(chart), "fig-step-response", caption);
}

// Every rule's settings and margins, the tuned loops' responses, the Bode plot.
std::string tuning_section(const FitReport& r) {
    const std::optional<TuningResponses>& t = r.readings.tuning;
    // The loops are checked at a sample time, so without one, or without tuning results, the whole
    // section is dropped, heading included.
    if (!r.sample_time || !t) return "";
    // tuning_table puts the headings in its first row; they are split off below, so the table must
    // have at least that row.
    const std::vector<Row> rows = tuning_table(r);
    std::string out = "<h2>Tuned loops</h2>\n" +
                      html_table("tab-pi-rules",
                                 "PI settings by each rule, each checked in a loop with the model at Ts (passes: "
                                 "stable, Ms \u2264 2); stable loops of the drawn models: " + t->band_how,
                                 rows.front(), std::vector<Row>(rows.begin() + 1, rows.end()));
    // A withheld fit gets the table but none of the pictures of this section.
    if (r.withholding.withheld) return out;
    bool any = false;
    // Looks for at least one rule with a setpoint response. Without one, both loop charts are left
    // out, as they would be empty axes.
    for (const RuleResponse& rr : t->rules) any = any || rr.setpoint.has_value();
    if (any) {
        // The same chart function draws both pictures; its flag picks the setpoint step when false
        // and the load step when true.
        out += figure(loop_response_chart(*t, false), "fig-setpoint-response",
                      "each rule's PI at Ts with the fitted model, unit setpoint step; bands: " + t->band_how);
        out += figure(loop_response_chart(*t, true), "fig-load-response",
                      "each rule's PI at Ts with the fitted model, a step of " + t->load_step_how +
                          " added to the process input (a load), setpoint 0; bands: " + t->band_how);
    }
    // Does not depend on the rules: it shows the model itself, and so can appear even when no loop
    // response was drawn.
    if (t->bode)
        out += figure(bode_chart(*t->bode), "fig-bode",
                      "frequency response of the fitted model at its Ts, its delay included; band: " + t->band_how);
    return out;
}

std::string estimate_tables(const FitReport& r) {
    const FitStatistics& s = r.stats;
    const std::size_t p = static_cast<std::size_t>(s.p);
    const auto names = parameter_names(r.form);
    const bool withheld = r.withholding.withheld;
    const bool robust = !r.robust.stderrs.empty();
    std::vector<Row> rows;
    for (std::size_t i = 0; i < p; ++i) {
        const double x = r.outcome.params[i];
        // No standard deviations means a singular problem. The estimate is still listed, with
        // empty cells for what cannot be given, and the arrays read below are not touched.
        if (s.stderrs.empty()) {
            rows.push_back({names[i], number(x, "%.9g"), "singular", "", ""});
            continue;
        }
        // The arrays here run parallel to the parameters and are indexed by the same i as the
        // names.
        const double sd = s.stderrs[i], relative = r.relative_stderrs[i];
        // The estimate stays unstruck under withholding while its deviation, interval and relative
        // deviation are struck. An estimate of exactly 0 has no relative deviation, as that would
        // divide by zero.
        Row row{names[i], number(x, "%.9g"), struck_if(withheld, number(sd)),
                struck_if(withheld, "[" + number(r.intervals[i][0]) + ", " + number(r.intervals[i][1]) + "]"),
                struck_if(withheld, x == 0 ? "n/a" : number(relative, "%.2f") + " %")};
        if (robust) {
            row.push_back(struck_if(withheld, number(r.robust.stderrs[i])));
            // The ratio is not struck: it compares the two kinds of deviation and claims nothing
            // about the parameter. A ratio that is not finite is given as n/a.
            row.push_back(std::isfinite(r.robust_ratios[i]) ? number(r.robust_ratios[i], "%.3g") : "n/a");
        }
        rows.push_back(row);
    }
    Row header{"parameter", "estimate", "std. dev.", "95% interval", "relative sd"};
    if (robust) {
        header.push_back("robust sd");
        header.push_back("robust / classical");
        // Ticks the column to believe: 5 is the robust deviation, 2 the classical one. Index 5
        // exists because the robust heading was added just before, so this has to come after it;
        // adding a column in front of these means changing the numbers.
        header[r.stderr_advice.robust ? 5 : 2] += " \u2713";
    }
    std::string out = "<h2>Estimates</h2>\n";
    if (robust)
        out += "<p id=\"believe\"><span class=\"believe\">Believe the " + xml_escaped(believed_words(r)) +
               "</span> (\u2713). Robust: Newey\u2013West, Bartlett weights, bandwidth L = " +
               std::to_string(r.robust.bandwidth) + ", after prewhitening by " +
               xml_escaped(prewhitening_text(r.robust.prewhitening)) + "; they hold when the residuals are correlated in time.</p>\n";
    out += "<div class=\"pair\">\n";
    out += html_table("tab-estimates",
                      "Estimates, 95% intervals from Student's t with " + std::to_string(s.degrees_of_freedom()) + " degrees of freedom" +
                          (withheld ? " (struck through: withheld)" : ""),
                      header, rows);
    // The matrix is stored row by row in one vector, so entry (i, j) is at i * p + j: with p = 3,
    // row 1 and column 2 is element 5.
    if (!s.correlation.empty()) {
        // Hides the outer header inside this block; the estimates table has already been built
        // from that one.
        Row header{""};
        std::vector<Row> corr;
        for (std::size_t i = 0; i < p; ++i) {
            header.push_back(names[i]);
            Row row{names[i]};
            for (std::size_t j = 0; j < p; ++j) row.push_back(number(s.correlation[i * p + j], "%.4f"));
            corr.push_back(row);
        }
        out += html_table("tab-correlation", "Correlation of the estimates", header, corr);
    } else {
        // The paragraph takes over the id of the table it replaces, so tab-correlation is found on
        // the page in both cases.
        out += "<p id=\"tab-correlation\">The Jacobian is rank deficient at the estimate: no covariance.</p>\n";
    }
    return out + "</div>\n";
}

std::string criteria_tables(const FitReport& r) {
    const FitStatistics& s = r.stats;
    // The criteria are printed as they come, without a verdict or a strike-through. AICc alone is
    // optional and falls back to n/a.
    std::vector<Row> fit{{"n", std::to_string(s.n)},
                         {"fit", number(s.fit_percent, "%.3f") + " %"},
                         {"RSS", number(s.rss)},
                         {"MSE", number(s.mse)},
                         {"RMS", number(s.rms)},
                         {"FPE", number(s.fpe)},
                         {"AIC", number(s.aic, "%.4f")},
                         {"AICc", s.aicc ? number(*s.aicc, "%.4f") : "n/a"},
                         {"BIC", number(s.bic, "%.4f")}};
    const DerivedQuantities& m = r.readings.derived;
    const bool withheld = r.withholding.withheld;
    // The withheld flag goes into with_sd, which strikes the deviations in these cells but not the
    // pole or the gain.
    std::vector<Row> model{{"pole", with_sd(m.pole, "", withheld) + " (" + pole_verdict(r.readings) + ")"},
                           {"DC gain", with_sd(m.dc_gain, unit_after(process_gain_unit(r.data)).c_str(), withheld)}};
    if (r.sample_time) {
        model.push_back({"sample time", number(*r.sample_time) + " s"});
        if (m.time_constant && m.time_constant->value) {
            model.push_back({"time constant", with_sd(*m.time_constant, " s", withheld)});
            const std::optional<double> theta = dead_time_of(r);
            // The exponential factor is written for a dead time above zero; otherwise the plain
            // lag remains.
            const std::string delay = theta && *theta > 0 ? " e^(\u2212" + number(*theta) + " s)" : "";
            // Here s is the Laplace variable, not seconds. Gain 2, dead time 8 s and time constant
            // 30 s give 2 e^(−8 s) / (30 s + 1).
            model.push_back({"continuous-time equivalent", number(m.dc_gain.value.value_or(NAN)) + delay + " / (" +
                                                               number(*m.time_constant->value) + " s + 1)"});
        } else {
            // Reached with a sample time but no time constant; the row stays, so that its absence
            // is explained.
            model.push_back({"time constant", std::string("none: ") + kPoleNotLag});
        }
    }
    std::string out = "<h2>Fit and model</h2>\n<div class=\"pair\">\n";
    out += html_table("tab-fit", "Fit criteria", {}, fit);
    out += html_table("tab-model", "Read off the model", {}, model);
    if (r.validation)
        out += html_table("tab-validation", "Validation on " + r.validation->file, {},
                          {{"n", std::to_string(r.validation->n)},
                           {"fit", number(r.validation->fit_percent, "%.3f") + " %"},
                           {"RMS", number(r.validation->rms)}});
    return out + "</div>\n";
}

// The integrating process K_i e^(-theta s)/s, as the equivalent's table.
std::string integrating_table(const FitReport& r) {
    // Needs an integrating reading, which equivalent_sections checks before the call.
    const IntegratingReading& i = *r.readings.integrating;
    // The reason is a sentence, so the table is set to align left, as text.
    if (!i.model) return html_table("tab-integrating", "Integrating process", {}, {{"none", i.reason}}, true);
    const bool withheld = r.withholding.withheld;
    auto interval = [](const std::optional<Interval>& v, const std::string& unit) {
        return v ? "[" + number((*v)[0]) + ", " + number((*v)[1]) + "]" + unit : std::string("n/a");
    };
    // Makes the six cells in the order of the header below. The estimate is read unchecked and
    // never struck; both deviations and both intervals are struck for a withheld fit, and a
    // missing one reads n/a.
    auto row = [&](const char* name, const Uncertain& q, const std::string& unit) -> Row {
        auto sd = [&](const std::optional<double>& x) { return x ? number(*x) + unit : std::string("n/a"); };
        return {name, number(*q.value) + unit, struck_if(withheld, sd(q.sd)), struck_if(withheld, interval(q.interval, unit)),
                struck_if(withheld, sd(q.robust_sd)), struck_if(withheld, interval(q.robust_interval, unit))};
    };
    const IntegratingProcess& m = *i.model;
    // A dead time fixed by the delay was not estimated, so its row gives the formula in place of
    // an interval. The two empty strings keep it at six cells, level with the header.
    std::vector<Row> rows{row("slope K\u1d62", m.slope, unit_after(process_gain_unit(r.data)) + " per s"),
                          m.dead_time_fixed ? Row{"dead time \u03b8", number(*m.dead_time.value) + " s", "fixed by the delay",
                                                  "(D \u2212 1) Ts", "", ""}
                                            : row("dead time \u03b8", m.dead_time, " s")};
    Row header{"quantity", "estimate", "std. dev.", "95% interval", "robust sd", "robust 95% interval"};
    std::string out = html_table("tab-integrating",
                                 "K\u1d62 e^(\u2212\u03b8s) / s (" + i.why + "), 95% intervals" +
                                     (withheld ? " (struck through: withheld)" : ""),
                                 header, rows);
    // Said outright because a reader looking for τ would otherwise take its absence for an
    // omission: an integrating process has none.
    out += "<p class=\"note\" id=\"integrating-tau\">time constant \u03c4: none, " + xml_escaped(i.time_constant_reason) + "</p>\n";
    if (!i.note.empty()) out += "<p class=\"note\">" + xml_escaped(i.note) + "</p>\n";
    return out;
}

// Sections that render only when the report carries them: the
// first-order-plus-dead-time equivalent, PI settings and the delay search.
std::string equivalent_sections(const FitReport& r) {
    std::string out;
    const ModelReadings& m = r.readings;
    // The tables on the integrating process and the PI settings are nested in this block, so
    // without an equivalent reading neither is shown. The delay search stands outside and does not
    // depend on it.
    if (m.fopdt) {
        out += "<h2>Continuous-time equivalent and PI settings</h2>\n<div class=\"pair\">\n";
        if (m.fopdt->model) {
            const Fopdt& f = *m.fopdt->model;
            const bool withheld = r.withholding.withheld;
            auto interval = [](const std::optional<Interval>& i, const char* unit) {
                return i ? "[" + number((*i)[0]) + ", " + number((*i)[1]) + "]" + unit : std::string("n/a");
            };
            auto row = [&](const char* name, const Uncertain& q, const char* unit) -> Row {
                auto sd = [&](const std::optional<double>& x) { return x ? number(*x) + unit : std::string("n/a"); };
                return {name, number(*q.value) + unit, struck_if(withheld, sd(q.sd)),
                        struck_if(withheld, interval(q.interval, unit)), struck_if(withheld, sd(q.robust_sd)),
                        struck_if(withheld, interval(q.robust_interval, unit))};
            };
            std::vector<Row> rows{row("gain K", f.gain, unit_after(process_gain_unit(r.data)).c_str()), row("time constant \u03c4", f.time_constant, " s"),
                                  f.dead_time_fixed ? Row{"dead time \u03b8", number(*f.dead_time.value) + " s",
                                                          "fixed by the delay", "(D \u2212 1) Ts", "", ""}
                                                    : row("dead time \u03b8", f.dead_time, " s")};
            Row header{"quantity", "estimate", "std. dev.", "95% interval", "robust sd", "robust 95% interval"};
            // Ticks a deviation together with its own interval, columns 2 and 3 for the classical
            // pair and 4 and 5 for the robust pair. The numbers are positions in the header just
            // above and must move with it.
            for (const std::size_t c : r.stderr_advice.robust ? std::vector<std::size_t>{4, 5} : std::vector<std::size_t>{2, 3})
                header[c] += " \u2713";
            out += html_table("tab-fopdt",
                              "K e^(\u2212\u03b8s) / (\u03c4s + 1), 95% intervals; believe the " + believed_words(r) +
                                  (withheld ? " (struck through: withheld)" : ""),
                              header, rows);
            if (!m.fopdt->note.empty()) out += "<p class=\"note\">" + xml_escaped(m.fopdt->note) + "</p>\n";
        } else {
            out += html_table("tab-fopdt", "First-order-plus-dead-time equivalent", {}, {{"none", m.fopdt->reason}}, true);
        }
        // Comes after the equivalent, whether that gave a table of figures or just a reason, and
        // before the settings that are built on it.
        if (m.integrating) out += integrating_table(r);
        std::vector<Row> pi;
        if (m.pi && m.pi->settings) {
            const PiSettings& p = *m.pi->settings;
            const bool withheld = r.withholding.withheld;
            const bool robust = r.stderr_advice.robust;
            // Picks the same kind of deviation as the rest of the page advises. With none, it
            // returns an empty string and the setting stands alone.
            auto spread = [&](const Spread& x, const char* unit) {
                const std::optional<double> sd = robust ? x.robust_sd : x.sd;
                return sd ? std::string(robust ? " (robust sd " : " (sd ") + number(*sd) + unit + ")" : std::string();
            };
            // The integrating rule is tested first, because its formulas replace those of the rule
            // named in the settings. By plain SIMC, θ = 3 s at Ts = 4 s gives θe = 5 s; with τc =
            // 5 s, K = 2 and τ = 30 s, Kc = 30 / (2 * 10) = 1.5 and Ti = min(30, 40) = 30 s.
            pi = {{"rule", m.integrating ? "SIMC for integrating processes (Skogestad, 2003) at Ts = " + number(p.sample_time) +
                                               " s: Kc = 1 / (K\u1d62 (\u03c4c + \u03b8e)), Ti = 4 (\u03c4c + \u03b8e), \u03b8e = \u03b8 + Ts/2"
                                         : p.rule != PiRule::simc ? pi_rule_formula(p.rule) + " at Ts = " + number(p.sample_time) + " s, theta_e = theta + Ts/2"
                                         : "SIMC (Skogestad, 2003) at Ts = " + number(p.sample_time) +
                               " s: Kc = \u03c4 / (K (\u03c4c + \u03b8e)), Ti = min(\u03c4, 4 (\u03c4c + \u03b8e)), \u03b8e = \u03b8 + Ts/2"},
                  {p.rule == PiRule::lambda ? "\u03bb" : "\u03c4c",
                   p.rule == PiRule::amigo ? p.tau_c_how
                                           : struck_if(withheld, number(p.tau_c) + " s (" + p.tau_c_how +
                                                                     (!p.tau_c_default ? ")"
                                                                      : p.rule == PiRule::lambda ? "; --imc-lambda to choose)"
                                                                                                 : "; --tau-c to choose)"))},
                  {"Kc", struck_if(withheld, number(p.kc) + spread(p.kc_spread, "") + " (" + xml_escaped(controller_gain_unit(r.data)) + ")")},
                  {"Ti", struck_if(withheld, number(p.ti) + " s" + spread(p.ti_spread, " s"))},
                  {"loop check", loop_check_text(p.check)},
                  {"assumes", "the process is the equivalent above around the data's operating point; "
                              "u = Kc (e + \u222be dt / Ti), e = setpoint \u2212 y"}};
            // Put in front of the rule, so the reason is read before the struck figures it applies
            // to.
            if (withheld) pi.insert(pi.begin(), Row{"withheld", withheld_reason(r)});
        } else {
            pi = {{"none", m.pi ? m.pi->reason : std::string("no sample time")}};
            // Rejected settings are struck whether or not the fit is withheld, and their loop
            // check stays readable beside them, as it is the ground for the rejection.
            if (m.pi && m.pi->rejected)
                pi.push_back({"rejected", struck("\u03c4c = " + number(m.pi->rejected->tau_c) + " s, Kc = " +
                                                 number(m.pi->rejected->kc) + ", Ti = " + number(m.pi->rejected->ti) + " s") +
                                              " " + loop_check_text(m.pi->rejected->check)});
        }
        out += html_table("tab-pi", "PI settings", {}, pi, true);
        out += "</div>\n";
    }
    if (r.delay_search) {
        std::vector<Row> rows;
        // The losses come from the same function as in the text report, so the two agree, also
        // where a double cannot hold the value.
        for (const DelayCandidate& c : r.delay_search->fitted)
            rows.push_back({std::to_string(c.delay) + (c.delay == r.delay ? " (chosen)" : ""), candidate_rss_text(c)});
        std::string plausible;
        // Written out one by one, not joined into runs as in the text report: 5, 6, 7 stays 5, 6,
        // 7.
        for (const std::size_t d : r.delay_search->plausible) plausible += (plausible.empty() ? "" : ", ") + std::to_string(d);
        out += "<h2>Delay search</h2>\n" +
               html_table("tab-delay-search",
                          "Delays 0 \u2026 " + std::to_string(r.delay_search->max) + ": " + r.delay_search->how +
                              "; the data cannot reject delays " + plausible +
                              " (likelihood ratio at most the 95% point of chi-square(1))" +
                              (r.delay_search->at_edge ? "; AT THE EDGE: the chosen delay is the longest searched, a "
                                                         "longer one may fit better (--delay auto:MAX)"
                                                       : ""),
                          {"delay (samples)", "RSS"}, rows);
    }
    return out;
}

// The fit's sample time and where it came from.
std::string sample_time_words(const FitReport& r) {
    if (!r.sample_time) return "none (time in samples)";
    const bool decimated = r.decimation && r.decimation->factor > 1;
    // After decimation the fit's sample time is K times that of the data, and both are named so
    // they are not confused: K = 10 on data at 4 s reads K Ts = 40 s; Ts = 4 s.
    std::string out = decimated ? "K Ts = " + number(*r.sample_time) + " s; Ts = " : "";
    const bool from_column = r.data.sample_time_source == SampleTimeSource::time_column;
    // The data's own sample time comes first; if it has none, the fit's is used.
    out += number(r.data.sample_time.value_or(*r.sample_time)) + " s";
    return out + (from_column ? ", the step of the time column " + r.data.time.name : std::string(" (given)"));
}

std::string run_tables(const FitReport& r, const ReportContext& context) {
    const FitOutcome& o = r.outcome;
    const auto names = parameter_names(r.form);
    std::string start;
    // Start values are matched to the parameter names by position, so there must not be more of
    // them than names.
    for (std::size_t i = 0; i < r.initial.size(); ++i)
        start += (i ? ", " : "") + std::string(names[i]) + " = " + number(r.initial[i]);
    std::string centring = centering_words(r.data);
    // A removed line needs offset and slope to be undone, a removed constant just its offset;
    // without centring, the name of the mode is enough.
    if (r.data.centering == Centering::linear)
        centring += ": " + line_words("u", r.data.u_offset, r.data.u_slope) + ", " +
                    line_words("y", r.data.y_offset, r.data.y_slope) + " (k the sample)";
    else if (r.data.centering != Centering::none)
        centring += ": " + offset_words("u", r.data.u_offset, r.data.u_used.unit) + ", " +
                    offset_words("y", r.data.y_offset, r.data.y_used.unit);
    // The order matters: rows are inserted by position further down, columns after the data and
    // decimation after the centring. A row added to the first three shifts those places.
    std::vector<Row> run{{"model", std::string("(b0 + b1 q\u207b\u00b9) / (1 + a1 q\u207b\u00b9), ") + form_name(r.form) +
                                       ", output error"},
                         {"data", r.data.file + ": n = " + std::to_string(r.data.u.size()) + ", u = " + r.data.u_column +
                                      ", y = " + r.data.y_column},
                         {"centring", centring},
                         {"operating point", operating_point_words(r).empty()
                                                 ? std::string("not estimated (the raw model)")
                                                 : "estimated with the model: " + operating_point_words(r)},
                         {"sample time", sample_time_words(r)},
                         {"start", r.start_how + ": " + start},
                         {"stopped", std::string(status_word(o.status)) + ": " + o.message},
                         {"work", counted(o.iterations, "iteration") + ", " + std::to_string(o.residual_evaluations) +
                                      " residual and " + std::to_string(o.jacobian_evaluations) + " Jacobian evaluations"}};
    if (r.decimation && r.decimation->factor > 1) {
        const Decimation& d = *r.decimation;
        // Position 3 comes right after the centring row. This has to happen before the columns row
        // goes in at 2; the other way round, decimation would land ahead of the centring.
        run.insert(run.begin() + 3, Row{"decimation", "K = " + std::to_string(d.factor) + (d.automatic ? " (auto: " + d.rule + ")" : "") +
                                                          ", " + std::to_string(d.kept) + " of " + std::to_string(d.input_n) +
                                                          " samples kept; " + decimation_filter_name(d.factor)});
    }
    // A column number of 0 means that there is none to name, so the row is left out; the same test
    // decides on the time column.
    if (r.data.u_used.column > 0) {
        std::string columns = "u = column " + std::to_string(r.data.u_used.column) + ", y = column " +
                              std::to_string(r.data.y_used.column);
        if (r.data.time.column > 0) columns += ", time = column " + std::to_string(r.data.time.column);
        run.insert(run.begin() + 2, Row{"columns", columns + " (" + r.data.columns_how + "); " + dialect_words(r.data.dialect)});
    }
    if (r.data.missing_y > 0)
        run.push_back({"missing", "y at " + std::to_string(r.data.missing_y) + " of " + std::to_string(r.data.y.size()) +
                                      " samples: left out of the residuals"});
    if (r.oversampling) run.push_back({"sampling", r.oversampling->text});
    for (const std::string& note : r.data.notes) run.push_back({"note", note});
    std::vector<Row> options;
    for (const auto& [name, value] : context.options) options.push_back({"--" + name, value});
    // Keeps the table from being empty, and tells the reader that a run without options is meant.
    if (options.empty()) options.push_back({"(none)", "defaults only"});
    std::string out = "<h2>The run</h2>\n<div class=\"pair\">\n";
    out += html_table("tab-run", "Start and stop", {}, run, true);
    out += html_table("tab-options", "Options used", {"option", "value"}, options, true);
    return out + "</div>\n";
}

// The class names are shared with the code above: good, bad and neutral come from badge, text from
// html_table, and pair, caution, summary, prepared and believe from the section functions. Rename
// them in both places. The print rule keeps a figure or table from being split across pages.
constexpr const char* kStyle = R"(body{font-family:"DejaVu Sans",Arial,Helvetica,sans-serif;color:#111;background:#fff;margin:20px auto;max-width:920px;padding:0 10px}
h1{font-size:21px;margin:0 0 4px}h2{font-size:16px;margin:26px 0 6px;border-bottom:1px solid #bbb;padding-bottom:2px}
.meta{color:#444;font-size:12px;margin:0 0 12px}p{font-size:13px;margin:4px 0}
.verdicts{display:flex;flex-wrap:wrap;gap:8px;margin:10px 0 14px}
.badge{font-size:13px;padding:5px 9px;border:2px solid;border-radius:4px}
.good{border-color:#0072B2;background:#eef5fb}.bad{border-color:#D55E00;background:#fdf0e8}.neutral{border-color:#555;background:#f4f4f4}
.bad b{color:#a33c00}.mark{font-weight:bold}
.summary{font-size:14px;margin:0 0 12px}.prepared{font-size:13px;margin:0 0 8px;color:#333}
.caution{font-size:14px;margin:0 0 12px;padding:6px 10px;border-left:4px solid #D55E00;background:#fdf0e8}
del{text-decoration-thickness:2px;text-decoration-color:#a33c00}.believe{font-weight:bold}
figure{margin:4px 0}figcaption{font-size:12px;color:#444}
.pair{display:flex;flex-wrap:wrap;gap:8px 28px;align-items:flex-start}
table{border-collapse:collapse;font-size:13px;margin:6px 0}
caption{text-align:left;font-weight:bold;padding:2px 0 4px}
th,td{padding:2px 9px;border-bottom:1px solid #e2e2e2;text-align:right;font-variant-numeric:tabular-nums}
th[scope=row],th:first-child{text-align:left;font-weight:normal;color:#333}
table.text td,table.text th{text-align:left}
@media print{body{margin:0}h2{break-after:avoid}figure,table{break-inside:avoid}}
)";

}  // namespace

std::string report_html(const FitReport& r, const ReportContext& context) {
    // Declares UTF-8 at the top, since the text holds Greek letters, superscripts and true minus
    // signs that would otherwise be garbled.
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>tf1 fit: " +
                      xml_escaped(r.data.file) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
    out += "<h1>Fit of " + xml_escaped(r.data.file) + "</h1>\n";
    // The creation time is handed in with the context and not read from the clock here, so the
    // caller decides what the page is stamped with.
    out += "<p class=\"meta\">made " + xml_escaped(context.created) + " by tf1 " + TF1_VERSION + "; model (b0 + b1 q\u207b\u00b9) / (1 + a1 q\u207b\u00b9), " +
           form_name(r.form) + (r.delay > 0 ? ", input delay " + counted(static_cast<long long>(r.delay), "sample") : std::string()) +
           ", n = " + std::to_string(r.data.u.size()) + "</p>\n";
    // The verdicts, the warning and the caveats come before the summary with its PI settings, so a
    // reader meets the doubts ahead of the numbers they concern.
    out += verdict_strip(r);
    out += caution(r);
    out += caveats_html(r);
    out += model_summary(r);
    out += preparation_lines(r);
    // The plot of the single record is for a fit without joint records; joint_records_html is
    // called in both cases and supplies what a joint fit needs.
    if (r.joint.empty())
        out += "<h2>Measured and model output</h2>\n" + time_series_figure("fig-time-series", r.data.file, r.data, r.model_output, r.outcome.residual, r.sample_time,
                                  r.stats.fit_percent);
    out += joint_records_html(r);
    if (r.validation)
        out += "<h2>Validation data</h2>\n" +
               time_series_figure("fig-validation", r.validation->file, r.validation->data, r.validation->model_output,
                                  r.validation->residual, r.sample_time, r.validation->fit_percent) +
               validation_checks_html(r);
    out += correlation_section(r);
    // From here on the page goes from pictures to tables: how the model behaves, then its figures,
    // and last how the run was made.
    out += step_section(r);
    out += tuning_section(r);
    out += estimate_tables(r);
    out += criteria_tables(r);
    out += equivalent_sections(r);
    out += run_tables(r, context);
    return out + "</body>\n</html>\n";
}

// Gives the current time in UTC, so that stamps from different time zones can be compared. The
// text has a fixed length of 23 characters, well within the buffer, and puts the year first, so
// sorting the stamps as text sorts them by time.
std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm utc = platform::utc_calendar_time(now);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return buffer;
}

}  // namespace tf1::engine
