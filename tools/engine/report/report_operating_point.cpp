/*
 * Words the levels a record was centred on and those estimated with the model, as a phrase, as
 * header lines and as JSON. The functions that take a FitReport pass its own data on to the levels
 * functions, which take any record's data and so also serve the records of a joint fit. Where
 * drift terms are given, the phrase and the JSON report them as offset, slope and input level; the
 * header lines choose by the centring instead. Missing values turn into a reason in text and into
 * null in JSON.
 */
#include "report/report_operating_point.h"

#include "report/report_data_file.h"
#include "report/report_records.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

nlohmann::json optional_number(const std::optional<double>& x) { return x ? nlohmann::json(*x) : nlohmann::json(nullptr); }

nlohmann::json interval_of(const std::optional<Interval>& i) {
    return i ? nlohmann::json::array({(*i)[0], (*i)[1]}) : nlohmann::json(nullptr);
}

// A withheld fit's intervals are null, as all its intervals are.
nlohmann::json level_json(const Uncertain& q, bool withheld = false) {
    // The value and both standard deviations are written even for a withheld fit; the flag blanks
    // just the two intervals. "reason" explains a missing value and "interval_reason" the blanked
    // intervals, so both can appear together.
    nlohmann::json j = {{"value", optional_number(q.value)},
                        {"stderr", optional_number(q.sd)},
                        {"robust_stderr", optional_number(q.robust_sd)},
                        {"interval", withheld ? nlohmann::json(nullptr) : interval_of(q.interval)},
                        {"robust_interval", withheld ? nlohmann::json(nullptr) : interval_of(q.robust_interval)}};
    if (!q.value) j["reason"] = q.reason;
    if (withheld) j["interval_reason"] = "withheld";
    return j;
}

// "u0 = 40.0123 (std. dev. 0.0105, 95% [39.99, 40.03])".
std::string level_text(const char* name, const Uncertain& q, bool known, const std::string& unit = "") {
    std::string out = std::string(name) + " = ";
    // The order of the tests matters. Without a value there is nothing to dereference, and a known
    // level must be caught before the missing-deviation test, or it would be reported as lacking a
    // covariance. The 95% part is added only when there is an interval.
    if (!q.value) return out + "none (" + q.reason + ")";
    out += g(*q.value) + unit;
    if (known) return out + " (known: u holds it over the lead-in)";
    if (!q.sd) return out + " (std. dev. n/a: no covariance, or beyond the range of doubles)";
    out += " (std. dev. " + g(*q.sd) + unit;
    if (q.interval) out += ", 95% [" + g((*q.interval)[0]) + ", " + g((*q.interval)[1]) + "]" + unit;
    return out + ")";
}

}  // namespace

std::string operating_point_words(const FitReport& r) { return levels_words(r.data, r.operating_point, r.drift); }

std::string levels_words(const DataSet& d, const std::optional<OperatingPoint>& operating_point,
                         const std::optional<DriftTerms>& drift) {
    // Drift terms win: when they are present the operating point is not looked at. The slope is in
    // y's unit per sample, not per second, while c2 is a level of the input and takes u's unit.
    if (drift)
        return "offset of y at mid-record " + level_text("c0", drift->offset, false, unit_suffix(d.y_used.unit)) + ", slope " +
               level_text("c1", drift->slope, false, unit_suffix(d.y_used.unit) + " per sample") + ", input level " +
               level_text("c2", drift->input_level, false, unit_suffix(d.u_used.unit));
    if (!operating_point) return "";
    const OperatingPoint& op = *operating_point;
    return level_text("u0", op.u_level, op.u_level_known, unit_suffix(d.u_used.unit)) + ", " + level_text("y0", op.y_level, false, unit_suffix(d.y_used.unit));
}

std::string operating_point_text(const FitReport& r) {
    // No single operating point holds for a joint fit, so the header names only the centring, read
    // from the first record, and leaves the levels to the section on the records. front() needs
    // the non-empty test before it.
    if (!r.joint.empty()) return "  centring   " + centering_words(r.joint.front().data) + ", per record (below)\n";
    return levels_text(r.data, r.operating_point, r.drift, r.withholding.withheld);
}

// Each branch returns whole lines that end in a newline; the text on joint records splits the
// result at those newlines to indent it.
std::string levels_text(const DataSet& d, const std::optional<OperatingPoint>& operating_point,
                        const std::optional<DriftTerms>& drift, bool withheld) {
    std::string out;
    if (d.centering == Centering::none)
        return "  centring   none: the raw model, u and y as they are from rest at 0 (--center auto estimates the "
               "operating point)\n";
    if (d.centering == Centering::linear) {
        // detrend_text gives the line taken off before the fit. The terms estimated during the fit
        // follow on a line of their own, and only if there are any.
        out = detrend_text(d);
        if (drift)
            out += "             estimated: offset of y at mid-record " + level_text("c0", drift->offset, false, unit_suffix(d.y_used.unit)) +
                   ", slope " + level_text("c1", drift->slope, false, unit_suffix(d.y_used.unit) + " per sample") + ", input level " +
                   level_text("c2", drift->input_level, false, unit_suffix(d.u_used.unit)) + (withheld ? "  WITHHELD" : "") + "\n";
        return out;
    }
    // These offsets are what was subtracted from the data; the levels further down are estimates
    // made with the model, so the two need not agree.
    out = "  centring   " + centering_words(d) + " removed: u" + minus_term(d.u_offset) + unit_suffix(d.u_used.unit) + ", y" +
          minus_term(d.y_offset) + unit_suffix(d.y_used.unit) + "\n";
    if (!operating_point) return out + "             operating point not estimated: too few samples\n";
    const OperatingPoint& op = *operating_point;
    out += "             operating point, estimated with the model (the levels before the record): " +
           level_text("u0", op.u_level, op.u_level_known, unit_suffix(d.u_used.unit)) + ", " + level_text("y0", op.y_level, false, unit_suffix(d.y_used.unit)) +
           (withheld ? "  WITHHELD" : "") + "\n";
    return out;
}

void add_operating_point_json(nlohmann::json& j, const FitReport& r) {
    if (!r.joint.empty()) {
        // The key is kept as null, with a reason that points to the records, so readers find
        // "operating_point" in either kind of fit.
        j["operating_point"] = nullptr;
        j["operating_point_reason"] = "one per record of the joint fit: records[i].operating_point";
        return;
    }
    add_levels_json(j, r.data, r.operating_point, r.drift, r.withholding.withheld);
}

void add_levels_json(nlohmann::json& j, const DataSet& data, const std::optional<OperatingPoint>& operating_point,
                     const std::optional<DriftTerms>& drift, bool w) {
    // Indexing adds to an existing "detrend" object or creates one. If "detrend" were assigned
    // after this call, "estimated" would be lost.
    if (drift)
        j["detrend"]["estimated"] = {{"offset", level_json(drift->offset, w)},
                                     {"slope", level_json(drift->slope, w)},
                                     {"input_level", level_json(drift->input_level, w)}};
    if (!operating_point) {
        j["operating_point"] = nullptr;
        // The reason follows the centring: none means the raw model was asked for, linear sends
        // the reader to detrend.estimated, and what remains is a record with too few samples.
        j["operating_point_reason"] =
            data.centering == Centering::none     ? "not estimated (--center none: the raw model)"
            : data.centering == Centering::linear ? "with --detrend linear the fit estimates lines: detrend.estimated"
                                                  : "not estimated: too few samples";
        return;
    }
    const OperatingPoint& op = *operating_point;
    nlohmann::json o = {{"u", level_json(op.u_level, w)}, {"y", level_json(op.y_level, w)}};
    // Only the input level can be known in advance, so "y" has no such key.
    o["u"]["known"] = op.u_level_known;
    j["operating_point"] = o;
}

}  // namespace tf1::engine
