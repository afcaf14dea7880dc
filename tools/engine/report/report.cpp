/*
 * Writes a finished fit out in two forms, as aligned text for a person and as one JSON object for
 * a program. Both report functions only read the FitReport and leave sections such as delay,
 * tuning and joint records to helpers from the other report headers. Where a value may not be
 * finite, its reason is looked up in the report's reasons by a string key, so the keys used here
 * must match those the reasons are stored under. The order of the stream writes is the layout of
 * the text, while the order of the JSON assignments carries no meaning.
 */
#include "report/report.h"

#include "report/export.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "text/escape.h"
#include "report/residual_tests_report.h"
#include "report/report_data_file.h"
#include "report/report_delay.h"
#include "report/report_derived.h"
#include "report/report_joint.h"
#include "report/report_operating_point.h"
#include "report/report_records.h"
#include "report/report_tuning.h"
#include "report/report_validation.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

// Text already as long as the width comes back whole, never cut. The test also keeps the unsigned
// subtraction from wrapping round to a huge length. A two-character name at width 9 gains seven
// spaces.
std::string pad_right(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string pad_left(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// JSON has no NaN or infinity, so such a value becomes an explicit null and its key stays in the
// object. The values must be in the order of parameter_names(form) and no more than it has names.
nlohmann::json by_name(Form form, const std::vector<double>& values) {
    nlohmann::json j = nlohmann::json::object();
    for (std::size_t i = 0; i < values.size(); ++i)
        j[parameter_names(form)[i]] = std::isfinite(values[i]) ? nlohmann::json(values[i]) : nlohmann::json(nullptr);
    return j;
}

// A parameter-keyed object, with "<name>_reason" beside it if any value is not finite.
void put_by_name(nlohmann::json& j, const std::string& name, Form form, const std::vector<double>& values,
                 const NumberReasons& reasons) {
    j[name] = by_name(form, values);
    for (const double x : values)
        if (!std::isfinite(x)) {
            // One reason serves the whole object, however many values are null, so the loop stops
            // at the first. It is looked up under the object's name, unlike the text report, which
            // asks for each parameter by a key such as "params." plus its name.
            j[name + "_reason"] = reason_for(reasons, name);
            break;
        }
}

}  // namespace

std::string text_report(const FitReport& r) {
    const FitStatistics& s = r.stats;
    const FitOutcome& o = r.outcome;
    const std::size_t p = static_cast<std::size_t>(s.p);
    const auto names = parameter_names(r.form);
    std::ostringstream out;

    out << "Fit of " << r.data.file << "\n";
    out << "  model      (b0 + b1 q^-1) / (1 + a1 q^-1), " << (p == 2 ? "two-parameter form (b1 = 0)" : "three-parameter form")
        << ", output error\n";
    out << "  data       n = " << s.n << ", u = " << r.data.u_column << ", y = " << r.data.y_column << "\n";
    out << data_file_text(r.data);
    out << delay_text(r);
    out << decimation_text(r);
    out << operating_point_text(r);
    out << "  start      " << r.start_how << ":";
    for (std::size_t i = 0; i < p; ++i) out << " " << names[i] << " = " << shown(g(r.initial[i]), r.initial[i], r.reasons, "initial");
    out << "\n";
    out << "  stopped    " << status_word(o.status) << ": " << o.message << "\n";
    out << "             " << counted(o.iterations, "iteration") << ", " << o.residual_evaluations << " residual and "
        << o.jacobian_evaluations << " Jacobian evaluations\n";
    // The model's denominator is 1 + a1 q^-1, so its pole is -a1: a1 = -1.02 gives a pole at 1.02.
    // Taking the last parameter finds a1 in both the two- and the three-parameter form.
    if (const auto& alt = r.unstable_alternative) {
        out << "  unstable   the fit with the start's unstable pole kept (--unstable allow):";
        for (std::size_t i = 0; i < p; ++i) out << " " << names[i] << " = " << g(alt->params[i]);
        out << ", pole " << g(-alt->params.back()) << ", RSS " << g(alt->rss) << " (" << g(alt->rss_ratio)
            << " times the RSS of the stable fit below)\n";
    }
    out << "\n";

    out << "Estimates (95% intervals from Student's t, " << s.degrees_of_freedom() << " degrees of freedom)\n";
    out << "  parameter        estimate       std. dev.            95% interval\n";
    // The widths 9, 16 and 16 match the heading above, so a change to one needs the other. A row
    // ends in one of three ways: deviation and interval, the reason this one deviation is not
    // finite, or "(none)" when no deviations exist at all.
    for (std::size_t i = 0; i < p; ++i) {
        const double x = o.params[i];
        out << "  " << pad_right(names[i], 9)
            << shown(formatted("%16.9g", x), x, r.reasons, "params." + std::string(names[i]));
        // The emptiness test has to come first, since an empty vector has no element i to look at.
        if (!s.stderrs.empty() && std::isfinite(s.stderrs[i])) {
            out << formatted("%16.6g", s.stderrs[i]) << "   [" << formatted("%.6g", r.intervals[i][0]) << ", "
                << formatted("%.6g", r.intervals[i][1]) << "]" << (r.withholding.withheld ? "  WITHHELD" : "");
        } else if (!s.stderrs.empty()) {
            out << "   std. dev. " << reason_for(r.reasons, "stderr." + std::string(names[i]));
        } else {
            out << "     (none)";
        }
        out << "\n";
    }
    if (r.withholding.withheld)
        out << "  WITHHELD: " << r.withholding.reason
            << ";\n  the estimate is shown as it stands, its standard deviations and intervals do not hold\n";
    // The matrix is stored flat, row by row, p values to a row: with p = 3, row 1 and column 2 is
    // element 5.
    if (!s.correlation.empty()) {
        out << "\nCorrelation of the estimates\n           ";
        // The heading line starts with eleven spaces, the indent of two plus the nine of the
        // padded row name, and each name is nine wide like the numbers beneath it.
        for (std::size_t j = 0; j < p; ++j) out << pad_left(names[j], 9);
        out << "\n";
        for (std::size_t i = 0; i < p; ++i) {
            out << "  " << pad_right(names[i], 9);
            for (std::size_t j = 0; j < p; ++j) out << formatted("%9.4f", s.correlation[i * p + j]);
            out << "\n";
        }
    } else {
        // Without standard deviations the covariance is missing too, so one line answers for both;
        // otherwise only the correlation is lacking.
        out << "\n" << (s.stderrs.empty() ? "Covariance and correlation of the estimates: " : "Correlation of the estimates: ")
            << reason_for(r.reasons, "correlation") << "\n";
    }

    out << robust_text(r);

    out << "\nFit\n";
    const NumberReasons& why = r.reasons;
    // The unit follows the RMS only when there is a number for it to belong to.
    out << "  RSS " << shown(g(s.rss), s.rss, why, "rss") << "   MSE " << shown(g(s.mse), s.mse, why, "mse") << "   RMS "
        << shown(g(s.rms), s.rms, why, "rms") << (std::isfinite(s.rms) ? unit_suffix(r.data.y_used.unit) : "") << "\n";
    // A residual norm one tenth of the norm of y about its mean gives 90 %. A model worse than
    // that mean gives a negative figure, so the range is not 0 to 100.
    out << "  fit " << shown(formatted("%.3f", s.fit_percent) + " %", s.fit_percent, why, "fit_percent")
        << "   (100 (1 - |y - yhat| / |y - mean y|))\n";
    // An absent AICc becomes NaN, so that it takes the same path as a criterion that was computed
    // but is not finite.
    const double aicc = s.aicc.value_or(std::nan(""));
    out << "  FPE " << shown(g(s.fpe), s.fpe, why, "fpe") << "   AIC " << shown(formatted("%.4f", s.aic), s.aic, why, "aic")
        << "   AICc " << shown(formatted("%.4f", aicc), aicc, why, "aicc") << "   BIC "
        << shown(formatted("%.4f", s.bic), s.bic, why, "bic") << "\n";

    out << derived_text(r);
    out << tuning_text(r);

    out << "\n" << residual_tests_text(s.autocorrelation, s.cross_correlation, s.feedback);
    out << joint_records_text(r);

    if (!r.caveats.empty()) {
        out << "\nCaveats (for the model, its equivalent and the PI settings)\n";
        for (const std::string& c : r.caveats) out << "  - " << c << "\n";
    }

    if (r.validation) {
        out << "\nValidation on " << r.validation->file << " (n = " << r.validation->n << ")\n";
        out << "  fit " << shown(formatted("%.3f", r.validation->fit_percent) + " %", r.validation->fit_percent, why,
                                 "validation.fit_percent")
            << "   RMS " << shown(g(r.validation->rms), r.validation->rms, why, "validation.rms")
            << (std::isfinite(r.validation->rms) ? unit_suffix(r.data.y_used.unit) : "") << "\n";
        out << validation_checks_text(r);
    }
    return out.str();
}

nlohmann::json json_report(const FitReport& r) {
    const FitStatistics& s = r.stats;
    const FitOutcome& o = r.outcome;
    const std::size_t p = static_cast<std::size_t>(s.p);
    const DerivedQuantities& m = r.readings.derived;

    nlohmann::json j;
    // The JSON library throws on invalid UTF-8 when the object is written out, so a file name of
    // arbitrary bytes has to be escaped before it is stored.
    j["file"] = utf8_or_escaped(r.data.file);
    j["n"] = s.n;
    j["form"] = s.p;
    const NumberReasons& why = r.reasons;
    put_by_name(j, "params", r.form, o.params, why);
    // Both keys are present even without standard deviations, as nulls with a reason beside each,
    // so a reader need not test for them.
    if (s.stderrs.empty()) {
        j["stderr"] = nullptr;
        j["stderr_reason"] = reason_for(why, "stderr");
        j["covariance"] = nullptr;
        j["covariance_reason"] = reason_for(why, "covariance");
    } else {
        put_by_name(j, "stderr", r.form, s.stderrs, why);
        put_matrix(j, "covariance", s.covariance, p, why);
    }
    put_by_name(j, "initial", r.form, r.initial, why);
    put_number(j, "rss", s.rss, why);
    put_number(j, "mse", s.mse, why);
    put_number(j, "rms", s.rms, why);
    put_number(j, "fit_percent", s.fit_percent, why);
    put_number(j, "fpe", s.fpe, why);
    put_number(j, "aic", s.aic, why);
    put_number(j, "aicc", s.aicc, why);
    put_number(j, "bic", s.bic, why);
    put_number(j, "pole", m.pole.value, why);
    j["stable"] = m.stable;
    put_number(j, "dc_gain", m.dc_gain.value, why);
    // The time constant is in seconds and needs Ts. Dereferencing it here relies on the derived
    // quantities holding one whenever the report has a sample time; without a sample time both
    // keys are left out.
    if (r.sample_time) {
        j["ts"] = *r.sample_time;
        put_number(j, "time_constant", m.time_constant->value, why);
    }
    put_data_file_json(j, r.data);
    add_delay_json(j, r);
    add_derived_json(j, r);
    add_tuning_json(j, r);
    j["residual_tests"] = {{"autocorrelation", residual_test_json(s.autocorrelation)},
                           {"cross_correlation", residual_test_json(s.cross_correlation)},
                           {"feedback", residual_test_json(s.feedback)}};
    j["iterations"] = o.iterations;
    j["evaluations"] = {{"residual", o.residual_evaluations}, {"jacobian", o.jacobian_evaluations}};
    j["status"] = status_word(o.status);
    // The key exists only when there is such an alternative. Its parameters go through by_name
    // alone, so no reason key accompanies them.
    if (const auto& alt = r.unstable_alternative) {
        j["unstable_alternative"] = {{"params", by_name(r.form, alt->params)},
                                     {"pole", -alt->params.back()},
                                     {"rss", alt->rss},
                                     {"rss_ratio", alt->rss_ratio}};
    }
    // Set to an array first, so that a fit without caveats gives [] and not a missing key.
    j["caveats"] = nlohmann::json::array();
    for (const std::string& c : r.caveats) j["caveats"].push_back(c);
    j["withheld"] = r.withholding.withheld;
    if (r.withholding.withheld) j["withheld_reason"] = r.withholding.reason;
    j["message"] = o.message;
    j["centering"] = centering_name(r.data.centering);
    // The sample count has a meaning only for centering on the initial samples, so the key is
    // absent for the other choices.
    if (r.data.centering == Centering::initial) j["centering_samples"] = r.data.initial_samples;
    j["detrend"] = detrend_json(r.data);
    add_operating_point_json(j, r);
    add_joint_records_json(j, r);
    j["decimation"] = decimation_json(r);
    j["oversampling"] = oversampling_json(r);
    add_robust_json(j, r);
    j["export"] = export_json(build_export(r));
    j["start"] = r.start_how;
    if (r.validation) {
        nlohmann::json v = {{"file", utf8_or_escaped(r.validation->file)}, {"n", r.validation->n}};
        // Inside this object the keys are bare, while the reasons are filed as
        // "validation.fit_percent" and "validation.rms", the keys text_report uses; hence the
        // prefix.
        put_number(v, "fit_percent", r.validation->fit_percent, prefixed(why, "validation."));
        put_number(v, "rms", r.validation->rms, prefixed(why, "validation."));
        v["notes"] = nlohmann::json::array();
        for (const std::string& note : r.validation->data.notes) v["notes"].push_back(utf8_or_escaped(note));
        add_validation_checks_json(v, r);
        j["validation"] = v;
    }
    return j;
}

// Needs no FitReport, so it can be called when a fit never came about. It shares the keys "file",
// "status" and "message" with json_report, and "status" tells the two kinds of object apart.
nlohmann::json error_json(const std::string& file, const std::string& message) {
    return {{"file", utf8_or_escaped(file)}, {"status", "error"}, {"message", utf8_or_escaped(message)}};
}

}  // namespace tf1::engine
