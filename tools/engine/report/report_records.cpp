/*
 * Reports what was done to a record before the fit (a line removed, samples decimated) and how far
 * the standard deviations hold when the residuals are coloured. Each topic has a text form for
 * people and a JSON form, both read from the same FitReport or DataSet without changing it.
 * Optional parts decide what appears: the text leaves a missing part out or prints "n/a", while
 * the JSON mostly writes null, in places with a reason beside it.
 */
#include "report/report_records.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "report/report_data_file.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

std::string line_text(double offset, double slope) { return "(" + g(offset) + plus_term(slope) + " k)"; }

// NaN and infinity have no JSON form, so they become null here, just like an empty value.
nlohmann::json value_or_null(std::optional<double> x) {
    return x && std::isfinite(*x) ? nlohmann::json(*x) : nlohmann::json(nullptr);
}

// The unit is appended as it stands, so callers include the leading space (" s"). "n/a" carries no
// unit.
std::string or_na(const std::optional<double>& x, const char* unit) {
    return x && std::isfinite(*x) ? g(*x) + unit : std::string("n/a");
}

}  // namespace

std::string prewhitening_text(const std::vector<double>& phi) {
    // The length of phi is the order of the autoregression, so an empty vector means that no
    // prewhitening was applied.
    if (phi.empty()) return "none (the residuals look white)";
    std::string out = "AR(" + std::to_string(phi.size()) + "), phi = ";
    for (std::size_t j = 0; j < phi.size(); ++j) out += (j ? ", " : "") + g(phi[j]);
    return out;
}

// With k starting at 0, each offset is the value of its line at the first sample. The text ends in
// a newline because levels_text may append the estimated terms as a further line.
std::string detrend_text(const DataSet& d) {
    return "  detrend    least-squares line removed (k = 0, 1, ... the sample): u - " + line_text(d.u_offset, d.u_slope) +
           ", y - " + line_text(d.y_offset, d.y_slope) + "\n" +
           "             and with the model: an offset and a slope of y and the input's level before the record\n";
}

nlohmann::json detrend_json(const DataSet& d) {
    return {{"method", centering_name(d.centering)},
            {"u", {{"offset", d.u_offset}, {"slope", d.u_slope}}},
            {"y", {{"offset", d.y_offset}, {"slope", d.y_slope}}}};
}

std::string decimation_text(const FitReport& r) {
    // The hint does not depend on decimation: without decimation it is returned alone, otherwise
    // it follows the decimation lines.
    const std::string hint = r.oversampling ? "  sampling   " + r.oversampling->text + "\n" : "";
    if (!r.decimation) return hint;
    const Decimation& d = *r.decimation;
    std::ostringstream out;
    out << "  decimation K = " << d.factor << (d.automatic ? " (auto)" : "") << ": " << d.kept << " of " << d.input_n
        << " samples kept";
    if (r.sample_time) out << ", fitted at Ts = " << g(*r.sample_time) << " s";
    out << "\n";
    if (d.automatic) out << "             " << d.rule << "\n";
    // A factor of 1 has no filter or shift to describe, since (1 - 1)/2 = 0. For K = 5 the shift
    // is (5 - 1)/2 = 2 input samples, for K = 4 it is 1.5. The seconds are added only when the
    // sample time is known.
    if (d.factor > 1) {
        out << "             filter: " << decimation_filter_name(d.factor) << "\n";
        // theta of the equivalent below already holds the shift.
        out << "             dead-time shift (K - 1)/2 input samples = " << g(d.dead_time_shift_samples);
        if (r.sample_time) out << " (" << g(r.dead_time_shift) << " s)";
        out << ", included in theta below: the filtered input is sampled, not held, so the coarse model alone reads "
               "the dead time that much short\n";
    }
    return out.str() + hint;
}

nlohmann::json oversampling_json(const FitReport& r) {
    // nullptr converts to a JSON null, so the caller can store the result under its key without a
    // test.
    if (!r.oversampling) return nullptr;
    const OversamplingHint& h = *r.oversampling;
    return {{"time_constant_samples", h.time_constant_samples},
            {"dead_time_samples", h.dead_time_samples},
            {"factor", h.factor},
            {"kept", h.kept},
            {"hint", h.text}};
}

nlohmann::json decimation_json(const FitReport& r) {
    if (!r.decimation) return nullptr;
    const Decimation& d = *r.decimation;
    // The filter and shift keys are written for a factor of 1 too, unlike in the text. The shift
    // in seconds is null when the sample time is unknown.
    nlohmann::json j = {{"factor", d.factor},
                        {"auto", d.automatic},
                        {"input_n", d.input_n},
                        {"kept", d.kept},
                        {"filter", decimation_filter_name(d.factor)},
                        {"cutoff", d.cutoff},
                        {"half_width", d.half_width},
                        {"dead_time_shift_samples", d.dead_time_shift_samples},
                        {"dead_time_shift", r.sample_time ? nlohmann::json(r.dead_time_shift) : nlohmann::json(nullptr)}};
    // The rule and the time constant and dead time belong to an automatic choice; for a factor
    // given by the user these keys are absent, not null.
    if (d.automatic) {
        j["rule"] = d.rule;
        j["time_constant_samples"] = value_or_null(d.time_constant_samples);
        j["dead_time_samples"] = value_or_null(d.dead_time_samples);
    }
    return j;
}

std::string robust_text(const FitReport& r) {
    const RobustCovariance& rc = r.robust;
    // No robust standard deviations means no covariance to build them from, so the whole section
    // is dropped. The JSON form writes nulls with a reason for the same case.
    if (rc.stderrs.empty()) return "";
    const auto names = parameter_names(r.form);
    std::ostringstream out;
    out << "\nRobust standard deviations (Newey-West, Bartlett weights, bandwidth L = " << rc.bandwidth
        << ", after prewhitening by " << prewhitening_text(rc.prewhitening) << ")\n";
    out << "  parameter      robust std. dev.   robust / classical\n";
    // A row takes 2 + 9 + 20 + 21 characters and a newline, 53 in all, for a name of up to nine
    // characters. snprintf would cut a longer one rather than overrun the buffer.
    char line[128];
    for (std::size_t i = 0; i < rc.stderrs.size(); ++i) {
        // A deviation that is not finite shares the cause of the classical one, so that reason is
        // printed and the ratio is skipped.
        if (!std::isfinite(rc.stderrs[i])) {
            out << "  " << names[i] << "  " << reason_for(r.reasons, "stderr") << "\n";
            continue;
        }
        // robust_ratios, the names and the deviations run in parallel, one entry per parameter.
        // The ratio can fail to be finite although the deviation is, and then only its column
        // reads "n/a".
        const double ratio = r.robust_ratios[i];
        if (std::isfinite(ratio)) std::snprintf(line, sizeof line, "  %-9s%20.6g%21.3g\n", names[i], rc.stderrs[i], ratio);
        else std::snprintf(line, sizeof line, "  %-9s%20.6g%21s\n", names[i], rc.stderrs[i], "n/a");
        out << line;
    }
    const DerivedQuantities& d = r.readings.derived;
    // The gains' units where the header gives both signals'.
    const bool units = !r.data.u_used.unit.empty() && !r.data.y_used.unit.empty();
    const std::string gain = units ? unit_suffix(process_gain_unit(r.data)) : "";
    const std::string controller_gain = units ? unit_suffix(controller_gain_unit(r.data)) : "";
    out << "  robust std. dev. of the pole " << or_na(d.pole.robust_sd, "") << ", of the DC gain "
        << or_na(d.dc_gain.robust_sd, gain.c_str());
    if (d.time_constant) out << ", of the time constant " << or_na(d.time_constant->robust_sd, " s");
    out << "\n";
    // Two tests are needed: the reading may be absent, or present without a model.
    if (r.readings.fopdt && r.readings.fopdt->model) {
        const Fopdt& f = *r.readings.fopdt->model;
        // A dead time fixed by the delay was not estimated separately, so words stand in place of
        // a deviation.
        out << "  of the equivalent's K " << or_na(f.gain.robust_sd, gain.c_str()) << ", tau " << or_na(f.time_constant.robust_sd, " s")
            << ", theta " << (f.dead_time_fixed ? std::string("fixed by the delay") : or_na(f.dead_time.robust_sd, " s"));
        // The spreads of the controller settings are left out of a withheld fit, while those of
        // the model stay.
        if (r.readings.pi && r.readings.pi->settings && !r.withholding.withheld) {
            const PiSettings& p = *r.readings.pi->settings;
            out << "; of the PI settings' Kc " << or_na(p.kc_spread.robust_sd, controller_gain.c_str()) << ", Ti "
                << or_na(p.ti_spread.robust_sd, " s");
        }
        out << "\n";
    }
    const StderrAdvice& advice = r.stderr_advice;
    // Withholding outranks the advice: neither set of deviations is recommended then, whatever
    // advice.robust says.
    if (r.withholding.withheld) out << "  believe neither: withheld, " << r.withholding.reason << "\n";
    else out << "  believe the " << (advice.robust ? "robust" : "classical") << " ones: " << advice.reason << "\n";
    return out.str();
}

void add_robust_json(nlohmann::json& j, const FitReport& r) {
    const RobustCovariance& rc = r.robust;
    const StderrAdvice& advice = r.stderr_advice;
    // Written before the early return, so the advice is there even without a robust covariance.
    j["stderr_advice"] = {{"use", advice.robust ? "robust" : "classical"}, {"reason", advice.reason}};
    if (rc.stderrs.empty()) {
        for (const char* key :
             {"robust_stderr", "robust_bandwidth", "robust_prewhitening", "robust_covariance", "robust_derived"}) {
            j[key] = nullptr;
            // Each nulled key gets a partner, for example "robust_stderr" and
            // "robust_stderr_reason".
            j[std::string(key) + "_reason"] = "no covariance: the Jacobian at the estimate is not of full rank or not finite";
        }
        return;
    }
    // Non-finite entries (the data's units beyond the range of doubles) are
    // null with the classical standard deviations' reason.
    const NumberReasons why = {{"robust_stderr", reason_for(r.reasons, "stderr")},
                               {"robust_covariance", reason_for(r.reasons, "covariance")}};
    nlohmann::json se = nlohmann::json::object();
    bool all_finite = true;
    for (std::size_t i = 0; i < rc.stderrs.size(); ++i) {
        // One entry that is not finite becomes null by itself and the others keep their numbers; a
        // single reason then serves the whole object.
        se[parameter_names(r.form)[i]] = std::isfinite(rc.stderrs[i]) ? nlohmann::json(rc.stderrs[i]) : nlohmann::json(nullptr);
        all_finite = all_finite && std::isfinite(rc.stderrs[i]);
    }
    j["robust_stderr"] = se;
    if (!all_finite) j["robust_stderr_reason"] = why.at("robust_stderr");
    j["robust_bandwidth"] = rc.bandwidth;
    j["robust_prewhitening"] = rc.prewhitening;
    put_matrix(j, "robust_covariance", rc.covariance, rc.stderrs.size(), why);
    const DerivedQuantities& d = r.readings.derived;
    nlohmann::json derived = {{"pole", value_or_null(d.pole.robust_sd)}, {"dc_gain", value_or_null(d.dc_gain.robust_sd)}};
    // The key is missing when the model has no time constant, and null when it has one whose
    // deviation is absent or not finite.
    if (d.time_constant) derived["time_constant"] = value_or_null(d.time_constant->robust_sd);
    j["robust_derived"] = derived;
}

}  // namespace tf1::engine
