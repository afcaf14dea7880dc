/*
 * Turns the checks made on a validation record into three outputs: lines for the text report,
 * fields of a JSON object, and a section of HTML. The three public functions read the same checks
 * from the fit report and keep no state between calls. Text and page share the helpers that word
 * the band and the best candidate, so those sentences agree, while the JSON carries the values
 * themselves and null where there is none. Each public function dereferences the report's
 * validation without testing it, so a caller must first make sure that it is present.
 */
#include "report/report_validation.h"

#include <cmath>
#include <cstdio>

#include "report/report_data_file.h"
#include "report/residual_tests_report.h"
#include "report/svg_charts.h"
#include "text/escape.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

const char* short_form(Form f) { return f == Form::two_parameter ? "2-par" : "3-par"; }

// A NaN or infinite RSS is shown as "n/a", so the tables keep a row for a candidate that has no
// usable value.
std::string rss_text(double x) { return std::isfinite(x) ? g(x) : std::string("n/a"); }

// Joins the levels that are set into one list, such as "y0 = 2, u0 = 5" when there is no slope.
// With none set the result is empty, which validation_checks_text uses to leave out its "on this
// record" clause.
std::string levels_values(const ValidationChecks& c, const DataSet& d) {
    std::string out;
    auto add = [&](const char* name, const std::optional<double>& v, const std::string& unit) {
        // The comma goes in front of each entry but the first, so it does not matter which levels
        // are missing. A level that is not finite gets no unit.
        if (v) out += (out.empty() ? "" : ", ") + std::string(name) + " = " + g(*v) + (std::isfinite(*v) ? unit_suffix(unit) : "");
    };
    add("y0", c.y_level, d.y_used.unit);
    add("y slope per sample", c.y_slope, d.y_used.unit);
    add("u0", c.u_level, d.u_used.unit);
    return out;
}

// An empty lower band is the sign that no band was made, and band_reason then says why; the JSON
// writer uses the same test. The share of samples is stored as a fraction, so 0.953 prints as
// "95.3 %", and its clause is left out when it is unset.
std::string band_words(const ValidationChecks& c) {
    if (c.band_lower.empty()) return "no band: " + c.band_reason;
    std::string s = "95% band of the model output from the estimate's uncertainty, at most +-" + g(c.band_widest);
    if (c.inside_prediction_band)
        s += "; measured y inside it widened by the residual noise: " +
             formatted("%.1f", 100 * *c.inside_prediction_band) + " % of samples";
    return s;
}

// An unset chosen_is_best means that nothing could be compared, which is different from false. It
// must be tested before it is dereferenced.
std::string best_words(const ValidationChecks& c) {
    if (!c.chosen_is_best)
        return c.candidates_reason.empty() ? "no candidate has a finite validation RSS"
                                           : "no validation RSS: " + c.candidates_reason;
    if (*c.chosen_is_best) return "the chosen model has the lowest validation RSS";
    // The candidates are taken to be sorted with the lowest validation RSS first, so the front one
    // is the winner. A false chosen_is_best must therefore come with a list that is not empty.
    const ValidationCandidate& b = c.candidates.front();
    std::string s = std::string("the lowest validation RSS is that of the ") + form_name(b.form) + " at delay " +
                    std::to_string(b.delay) + ", not the chosen model's";
    if (c.chosen_log_ratio) s += " (n ln(RSS / lowest RSS) = " + formatted("%.3g", *c.chosen_log_ratio) + ")";
    return s;
}

// JSON has no way to write NaN or infinity, so both become null here.
nlohmann::json number_or_null(double x) { return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(nullptr); }
nlohmann::json optional_json(const std::optional<double>& x) { return x ? nlohmann::json(*x) : nlohmann::json(nullptr); }

// Each line two spaces further in.
std::string indented(const std::string& lines) {
    // Each piece runs up to and including its newline, so "a\nb" becomes "  a\n  b" and a last
    // line without a newline does not gain one. An empty input gives an empty output.
    std::string out;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        out += "  " + lines.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return out;
}

// The text is escaped but the tag is not, so the tag must be a literal from this code and never
// data.
std::string cell(const std::string& tag, const std::string& text) { return "<" + tag + ">" + xml_escaped(text) + "</" + tag + ">"; }

// A test that was not computed has no pass value and gives its reason instead. Where pass is set,
// p_value must be set too, because it is dereferenced without a test.
std::string verdict_text(const CorrelationTest& t) {
    if (!t.pass) return "not computed: " + t.reason;
    return std::string(*t.pass ? "pass" : "FAIL") + " at the 1% level, " + p_value_text(*t.p_value);
}

}  // namespace

std::string validation_checks_text(const FitReport& r) {
    const ValidationChecks& c = r.validation->checks;
    std::string out = "  held fixed: " + c.levels_how;
    const std::string values = levels_values(c, r.validation->data);
    out += values.empty() ? "\n" : "; on this record " + values + "\n";
    out += "  Residual tests on the validation data (the model held fixed)\n";
    // The shared lines already carry the indent of a section of their own; the extra two spaces
    // place them under the heading above.
    out += indented(residual_test_lines("whiteness: autocorrelation of the residuals", "Ljung-Box Q", c.whiteness));
    out += indented(residual_test_lines("independence from past inputs, allowing for the estimate's error", "r'C^-1 r",
                                        c.independence));
    out += "  " + band_words(c) + "\n";
    out += "  Candidates ranked by validation RSS (" + c.candidates_how + ")\n";
    out += "    rank  form   delay  validation RSS  estimation RSS\n";
    for (std::size_t i = 0; i < c.candidates.size(); ++i) {
        const ValidationCandidate& k = c.candidates[i];
        char line[160];
        // The strings made by rss_text are temporaries that live until the call ends, so their
        // c_str() pointers are valid here. The widths must match the header line above, and the
        // notes are appended to the string afterwards, so the buffer need not hold them.
        std::snprintf(line, sizeof line, "    %4zu  %s  %5zu  %14s  %14s", i + 1, short_form(k.form), k.delay,
                      rss_text(k.validation_rss).c_str(), rss_text(k.estimation_rss).c_str());
        out += line;
        if (k.chosen) out += "  (chosen)";
        if (!k.converged) out += "  (did not converge)";
        out += "\n";
    }
    out += "  " + best_words(c) + "\n";
    return out;
}

// Adds its keys to the object it is given and leaves the others there alone, apart from replacing
// keys of the same name.
void add_validation_checks_json(nlohmann::json& v, const FitReport& r) {
    const ValidationChecks& c = r.validation->checks;
    v["levels"] = {{"how", c.levels_how}, {"y_level", optional_json(c.y_level)}, {"u_level", optional_json(c.u_level)}};
    // The slope key is present only when a slope exists, unlike the two levels, which are written
    // as null when unset.
    if (c.y_slope) v["levels"]["y_slope"] = *c.y_slope;
    v["residual_tests"] = {{"autocorrelation", residual_test_json(c.whiteness)},
                           {"cross_correlation", residual_test_json(c.independence)}};
    nlohmann::json band = {{"model_output", nlohmann::json::array()}};
    for (const double x : r.validation->model_output) band["model_output"].push_back(number_or_null(x));
    // Without a band, both limits are null and a reason is given, and the keys "widest" and
    // "prediction_half_width" are absent. A reader of the JSON should test "lower" for null first.
    if (c.band_lower.empty()) {
        band["lower"] = band["upper"] = nullptr;
        band["reason"] = c.band_reason;
    } else {
        // The assignment copies the empty array, so the two limits are filled independently. The
        // loop is bounded by the lower limit's length, so the upper one must be at least as long.
        band["lower"] = band["upper"] = nlohmann::json::array();
        for (std::size_t k = 0; k < c.band_lower.size(); ++k) {
            band["lower"].push_back(number_or_null(c.band_lower[k]));
            band["upper"].push_back(number_or_null(c.band_upper[k]));
        }
        band["widest"] = c.band_widest;
        band["prediction_half_width"] = nlohmann::json::array();
        for (const double x : c.prediction_half_width) band["prediction_half_width"].push_back(number_or_null(x));
    }
    band["inside_prediction_band"] = optional_json(c.inside_prediction_band);
    v["band"] = band;
    nlohmann::json rows = nlohmann::json::array();
    // The array keeps the order of the candidates, so the position gives the rank and no rank
    // field is written. Each nested list of name and value pairs becomes one JSON object.
    for (const ValidationCandidate& k : c.candidates)
        rows.push_back({{"form", parameter_count(k.form)},
                        {"delay", k.delay},
                        {"validation_rss", number_or_null(k.validation_rss)},
                        {"estimation_rss", number_or_null(k.estimation_rss)},
                        {"converged", k.converged},
                        {"chosen", k.chosen}});
    v["candidates"] = {{"how", c.candidates_how}, {"ranked", rows},
                       {"chosen_is_best", c.chosen_is_best ? nlohmann::json(*c.chosen_is_best) : nlohmann::json(nullptr)},
                       {"chosen_log_ratio", optional_json(c.chosen_log_ratio)}};
    if (!c.candidates_reason.empty()) v["candidates"]["reason"] = c.candidates_reason;
}

std::string validation_checks_html(const FitReport& r) {
    const Validation& val = *r.validation;
    const ValidationChecks& c = val.checks;
    // The chart is given addresses of vectors inside the report instead of the data itself, so the
    // report must outlive its use. It does, as the picture is drawn within this function.
    BandChart chart{val.file,           &val.data.y,    &val.model_output, &c.band_lower, &c.band_upper,
                    &c.prediction_half_width, r.sample_time, val.data.y_column};
    std::string out = "<figure>\n" + svg_inline(band_chart(chart), "fig-validation-band") + "<figcaption>" +
                      xml_escaped(band_words(c) + ". For a step on the validation input this is the step response's "
                                  "band against the validation response. Held fixed: " + c.levels_how) +
                      "</figcaption>\n</figure>\n";
    out += "<table id=\"tab-validation-tests\" class=\"text\">\n<caption>Residual tests on the validation data (the "
           "model held fixed)</caption>\n";
    // Pointers avoid copying the test results into the array.
    const std::pair<const char*, const CorrelationTest*> tests[] = {
        {"whiteness", &c.whiteness}, {"independence from past inputs (allowing for the estimate's error)", &c.independence}};
    for (const auto& [name, t] : tests)
        out += "<tr><th scope=\"row\">" + xml_escaped(name) + "</th>" + cell("td", verdict_text(*t)) + "</tr>\n";
    out += "</table>\n";
    out += "<table id=\"tab-validation-candidates\">\n<caption>" + xml_escaped("Candidates ranked by validation RSS (" +
                                                                               c.candidates_how + "); " + best_words(c)) +
           "</caption>\n<tr><th>rank</th><th>form</th><th>delay</th><th>validation RSS</th><th>estimation "
           "RSS</th><th></th></tr>\n";
    for (std::size_t i = 0; i < c.candidates.size(); ++i) {
        const ValidationCandidate& k = c.candidates[i];
        // The row's class marks the chosen model for styling. The last cell holds a single note,
        // and "chosen" takes precedence over "did not converge"; the text report can show both.
        out += std::string(k.chosen ? "<tr class=\"chosen\">" : "<tr>") + cell("td", std::to_string(i + 1)) +
               cell("td", short_form(k.form)) + cell("td", std::to_string(k.delay)) + cell("td", rss_text(k.validation_rss)) +
               cell("td", rss_text(k.estimation_rss)) +
               cell("td", k.chosen ? "chosen" : k.converged ? "" : "did not converge") + "</tr>\n";
    }
    return out + "</table>\n";
}

}  // namespace tf1::engine
