/*
 * Writes the parts of a report that deal with the records of a joint fit, as text, as JSON and as
 * HTML. The three functions walk r.joint in order and keep nothing between calls. An empty r.joint
 * gives empty text and HTML, and in the JSON just "joint": false. The wording of the levels comes
 * from report_operating_point, and a number that is not finite is replaced by the reason the
 * record holds for it.
 */
#include "report/report_joint.h"

#include <cmath>

#include "report/report_operating_point.h"
#include "report/residual_tests_report.h"
#include "report/svg_charts.h"
#include "text/escape.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

// An empty `pass` means the test gave no verdict, so its reason is printed. The p-value is
// dereferenced on the strength of `pass` alone: whoever sets `pass` must set `p_value` too.
std::string test_words(const char* name, const CorrelationTest& t) {
    if (!t.pass) return std::string(name) + " not computed (" + t.reason + ")";
    return std::string(name) + " " + p_value_text(*t.p_value) + (*t.pass ? " pass" : " FAIL");
}

std::string tests_words(const FitStatistics& s) {
    return test_words("whiteness", s.autocorrelation) + ", " + test_words("independence", s.cross_correlation) + ", " +
           test_words("feedback", s.feedback);
}

// x is already in percent and is not scaled: 87.5 gives "87.500 %".
std::string percent(double x) { return std::isfinite(x) ? formatted("%.3f", x) + " %" : std::string("not finite"); }

// `name` is the key the reason is looked up by ("rss", "rms"), not a label to print.
std::string number_or_reason(double x, const NumberReasons& reasons, const char* name) {
    return std::isfinite(x) ? g(x) : reason_for(reasons, name);
}

// The record's part of the joint series, as the time-series picture takes them.
struct RecordSeries {
    std::vector<double> u, y;
};

}  // namespace

std::string joint_records_text(const FitReport& r) {
    if (r.joint.empty()) return "";
    std::string out = "\nRecords fitted together (one model and one delay; each record simulated from its own rest, "
                      "at its own operating point; the residual tests above pool all records)\n";
    for (const JointRecord& rec : r.joint) {
        const FitStatistics& s = rec.stats;
        // rec.first counts from 0 and the text from 1: first = 100 with 50 samples reads "samples
        // 101..150".
        out += "  " + rec.data.file + "   samples " + std::to_string(rec.first + 1) + ".." +
               std::to_string(rec.first + rec.data.u.size()) + " of the joint series\n";
        out += "    n = " + std::to_string(rec.data.u.size()) + "   RSS " + number_or_reason(s.rss, rec.reasons, "rss") +
               "   RMS " + number_or_reason(s.rms, rec.reasons, "rms") + "   fit " +
               percent(s.fit_percent) + "\n";
        std::string levels = levels_text(rec.data, rec.operating_point, rec.drift, r.withholding.withheld);
        // Each line of `levels` gets two more spaces. For "a\nb\n" the starts are 0 and 2, then 4
        // equals the size and the loop ends without a blank line. A last line without a newline is
        // taken whole, and `at` is set to the size to stop.
        for (std::size_t at = 0; at < levels.size();) {  // indented under the record
            const std::size_t end = levels.find('\n', at);
            out += "  " + levels.substr(at, end - at) + "\n";
            at = end == std::string::npos ? levels.size() : end + 1;
        }
        out += "    residual tests: " + tests_words(s) + "\n";
        for (const std::string& note : rec.data.notes) out += "    note: " + note + "\n";
    }
    return out;
}

void add_joint_records_json(nlohmann::json& j, const FitReport& r) {
    // Set for single fits as well, so a reader can test it before looking for "records", which
    // exists only for a joint fit.
    j["joint"] = !r.joint.empty();
    if (r.joint.empty()) return;
    nlohmann::json records = nlohmann::json::array();
    for (const JointRecord& rec : r.joint) {
        const FitStatistics& s = rec.stats;
        // "first" stays zero-based here, unlike in the text and HTML. File names and notes go
        // through utf8_or_escaped because the JSON library throws by default when it dumps a
        // string that is not valid UTF-8.
        nlohmann::json o = {{"file", utf8_or_escaped(rec.data.file)}, {"n", rec.data.u.size()}, {"first", rec.first}};
        put_number(o, "rss", s.rss, rec.reasons);
        put_number(o, "rms", s.rms, rec.reasons);
        put_number(o, "fit_percent", s.fit_percent, rec.reasons);
        o["centering"] = centering_name(rec.data.centering);
        // Works on the record's own object `o`, so with drift terms the record gets a "detrend"
        // object that holds just "estimated".
        add_levels_json(o, rec.data, rec.operating_point, rec.drift, r.withholding.withheld);
        o["residual_tests"] = {{"autocorrelation", residual_test_json(s.autocorrelation)},
                               {"cross_correlation", residual_test_json(s.cross_correlation)},
                               {"feedback", residual_test_json(s.feedback)}};
        // Starts as an empty array so that a record without notes shows [] and not a missing key.
        o["notes"] = nlohmann::json::array();
        for (const std::string& note : rec.data.notes) o["notes"].push_back(utf8_or_escaped(note));
        records.push_back(std::move(o));
    }
    j["records"] = std::move(records);
}

std::string joint_records_html(const FitReport& r) {
    if (r.joint.empty()) return "";
    std::string out = "<h2>Records fitted together</h2>\n<p>One model and one delay for all records; each record is "
                      "simulated from its own rest at its own operating point. The residual tests below pool all "
                      "records; each record's own are in its table.</p>\n";
    for (std::size_t i = 0; i < r.joint.size(); ++i) {
        const JointRecord& rec = r.joint[i];
        const FitStatistics& s = rec.stats;
        // Built from the position, not the file name, so two records with the same file name still
        // get different ids.
        const std::string id = "joint-record-" + std::to_string(i + 1);
        out += "<h3>" + xml_escaped(rec.data.file) + "</h3>\n";
        out += "<table id=\"" + id + "\" class=\"text\">\n<caption>" + xml_escaped(rec.data.file) + "</caption>\n";
        // Escapes both cells, so callers pass plain text; text escaped beforehand would come out
        // escaped twice.
        auto row = [&](const std::string& name, const std::string& value) {
            out += "<tr><th scope=\"row\">" + xml_escaped(name) + "</th><td>" + xml_escaped(value) + "</td></tr>\n";
        };
        row("samples", std::to_string(rec.data.u.size()) + " (" + std::to_string(rec.first + 1) + " \u2026 " +
                           std::to_string(rec.first + rec.data.u.size()) + " of the joint series)");
        const std::string levels = levels_words(rec.data, rec.operating_point, rec.drift);
        row("operating point", levels.empty() ? "not estimated" : levels);
        row("fit", percent(s.fit_percent) + ", RMS " + number_or_reason(s.rms, rec.reasons, "rms") + ", RSS " +
                         number_or_reason(s.rss, rec.reasons, "rss"));
        row("whiteness", test_words("autocorrelation", s.autocorrelation));
        row("independence", test_words("cross-correlation with u", s.cross_correlation));
        row("feedback", test_words("later u against the residuals", s.feedback));
        out += "</table>\n";
        // The series holds pointers into `rec`, not copies, so the chart has to be drawn while the
        // report is alive, as it is a few lines below.
        TimeSeries t;
        t.title = rec.data.file;
        t.u = &rec.data.u;
        t.y = &rec.data.y;
        t.model = &rec.model_output;
        t.residual = &rec.residual;
        t.sample_time = r.sample_time;
        t.u_name = rec.data.u_column;
        t.y_name = rec.data.y_column;
        t.fit_percent = s.fit_percent;
        out += "<figure>\n" + svg_inline(time_series_chart(t), "fig-" + id) + "<figcaption>" +
               xml_escaped(rec.data.file + ": measured and model output, centred as fitted") + "</figcaption>\n</figure>\n";
    }
    return out;
}

}  // namespace tf1::engine
