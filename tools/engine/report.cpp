/*
 * Renders one fit result in two ways, as plain text for people and as JSON for programs. Both take
 * the pole, gain and time constant from model_properties, so the two reports agree on them.
 * Parameter vectors run from b0 to a1 in the order of parameter_names, and the covariance and
 * correlation are flat p by p arrays stored row by row. An empty vector of standard errors or
 * correlations marks a fit without a covariance, and each report tests for that before indexing.
 */
#include "report.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "report_records.h"

namespace tf1::engine {
namespace {

std::string format(const char* fmt, double x) {
    // fmt must hold exactly one conversion, for a double; snprintf cuts the text at 63 characters
    // and still terminates it.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, x);
    return buffer;
}

std::string g(double x) { return format("%.6g", x); }

std::string pad_right(const std::string& s, std::size_t width) {
    // The size test must come first: the sizes are unsigned, so width - s.size() would wrap to a
    // huge count for a longer text. Such text is returned whole and pushes its row to the right.
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string pad_left(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

nlohmann::json by_name(Form form, const std::vector<double>& values) {
    nlohmann::json j = nlohmann::json::object();
    // values must not be longer than the list of names for this form, as the index is not checked.
    for (std::size_t i = 0; i < values.size(); ++i) j[parameter_names(form)[i]] = values[i];
    return j;
}

nlohmann::json number_or_null(std::optional<double> x) {
    // JSON has no NaN or infinity, so a value that is missing and one that is not finite both
    // become null.
    return x && std::isfinite(*x) ? nlohmann::json(*x) : nlohmann::json(nullptr);
}

nlohmann::json test_json(const CorrelationTest& t) {
    return {{"max_abs", t.max_abs}, {"bound", t.bound}, {"pass", t.pass}, {"lags", t.lags}};
}

}  // namespace

ModelProperties model_properties(Form form, const std::vector<double>& params, std::optional<double> sample_time) {
    ModelProperties m;
    // Reading b0 from the front and a1 from the back works for two and three parameters alike;
    // b1_of supplies the one that may be absent.
    m.b0 = params.front();
    m.b1 = b1_of(form, params);
    m.a1 = params.back();
    m.pole = -m.a1;
    // The test is strict, so a pole at exactly 1 or -1 counts as not stable.
    m.stable = std::abs(m.a1) < 1;
    // The gain is the transfer function at q = 1. With b0 = 0.2, b1 = 0 and a1 = -0.9 it is 0.2 /
    // 0.1 = 2. At a1 = -1 the division is by zero, and the JSON report then writes null.
    m.dc_gain = (m.b0 + m.b1) / (1 + m.a1);
    // Only a pole strictly between 0 and 1 is a sampled exponential decay: the logarithm is 0 at 1
    // and undefined below 0. A pole of 0.9 at Ts = 1 s gives -1 / ln 0.9, about 9.49 s.
    if (sample_time && m.pole > 0 && m.pole < 1) m.time_constant = -*sample_time / std::log(m.pole);
    return m;
}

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
    out << decimation_text(r);
    if (r.data.centering == Centering::none) out << "  centring   none\n";
    else if (r.data.centering == Centering::linear) out << detrend_text(r.data);
    else
        out << "  centring   " << (r.data.centering == Centering::mean ? "mean" : "initial value") << " removed: u - "
            << g(r.data.u_offset) << ", y - " << g(r.data.y_offset) << "\n";
    out << "  start      " << r.start_how << ":";
    // r.initial must hold at least p values.
    for (std::size_t i = 0; i < p; ++i) out << " " << names[i] << " = " << g(r.initial[i]);
    out << "\n";
    out << "  stopped    " << o.status << ": " << o.message << "\n";
    out << "             " << o.iterations << " iterations, " << o.residual_evaluations << " residual and "
        << o.jacobian_evaluations << " Jacobian evaluations\n\n";

    out << "Estimates (95% intervals from Student's t, " << (s.n - p) << " degrees of freedom)\n";
    out << "  parameter        estimate       std. dev.            95% interval\n";
    for (std::size_t i = 0; i < p; ++i) {
        const double x = o.params[i];
        out << "  " << pad_right(names[i], 9) << format("%16.9g", x);
        if (!s.stderrs.empty()) {
            // h is the half-width of the interval: a quantile of 2 and a standard deviation of
            // 0.01 around 0.5 give [0.48, 0.52].
            const double h = s.t_quantile * s.stderrs[i];
            out << format("%16.6g", s.stderrs[i]) << "   [" << format("%.6g", x - h) << ", " << format("%.6g", x + h) << "]";
        } else {
            out << "     (singular)";
        }
        out << "\n";
    }
    if (!s.correlation.empty()) {
        out << "\nCorrelation of the estimates\n           ";
        for (std::size_t j = 0; j < p; ++j) out << pad_left(names[j], 9);
        out << "\n";
        for (std::size_t i = 0; i < p; ++i) {
            out << "  " << pad_right(names[i], 9);
            // Row i starts at i * p, so for p = 3 the entry in row 1, column 2 is element 5.
            for (std::size_t j = 0; j < p; ++j) out << format("%9.4f", s.correlation[i * p + j]);
            out << "\n";
        }
    } else {
        out << "\nThe Jacobian is rank deficient at the estimate: no covariance.\n";
    }

    out << robust_text(r);

    out << "\nFit\n";
    out << "  RSS " << g(s.rss) << "   MSE " << g(s.mse) << "   RMS " << g(s.rms) << "\n";
    out << "  fit " << format("%.3f", s.fit_percent) << " %   (100 (1 - |y - yhat| / |y - mean y|))\n";
    out << "  FPE " << g(s.fpe) << "   AIC " << format("%.4f", s.aic) << "   AICc "
        << (s.aicc ? format("%.4f", *s.aicc) : std::string("n/a")) << "   BIC " << format("%.4f", s.bic) << "\n";

    const ModelProperties m = model_properties(r.form, o.params, r.sample_time);
    out << "\nModel\n";
    out << "  pole " << g(m.pole) << " (" << (m.stable ? "stable" : "not stable") << ")   DC gain " << g(m.dc_gain) << "\n";
    // Without a sample time nothing is said about a time constant. The inner else can therefore
    // blame the pole alone, because model_properties leaves the value unset for no other reason
    // once Ts is known.
    if (r.sample_time) {
        if (m.time_constant)
            out << "  time constant " << g(*m.time_constant) << " s at Ts = " << g(*r.sample_time)
                << " s; continuous-time equivalent " << g(m.dc_gain) << " / (" << g(*m.time_constant) << " s + 1)\n";
        else
            out << "  no first-order continuous-time equivalent: the pole is not in (0, 1)\n";
    }

    out << "\nResidual tests (99% band +-" << format("%.4f", s.autocorrelation.bound) << ")\n";
    out << "  autocorrelation, lags 1.." << s.autocorrelation.lags << "        max |r| " << format("%.4f", s.autocorrelation.max_abs)
        << "   " << (s.autocorrelation.pass ? "pass" : "FAIL") << "\n";
    // These lags start at 0, so a count of 26 ends at lag 25; the autocorrelation starts at 1,
    // where the count is itself the last lag.
    out << "  cross-correlation with u, lags 0.." << s.cross_correlation.lags - 1 << "   max |r| "
        << format("%.4f", s.cross_correlation.max_abs) << "   " << (s.cross_correlation.pass ? "pass" : "FAIL") << "\n";

    if (r.validation) {
        out << "\nValidation on " << r.validation->file << " (n = " << r.validation->n << ")\n";
        out << "  fit " << format("%.3f", r.validation->fit_percent) << " %   RMS " << g(r.validation->rms) << "\n";
    }
    return out.str();
}

nlohmann::json json_report(const FitReport& r) {
    const FitStatistics& s = r.stats;
    const FitOutcome& o = r.outcome;
    const std::size_t p = static_cast<std::size_t>(s.p);
    const ModelProperties m = model_properties(r.form, o.params, r.sample_time);

    nlohmann::json j;
    j["file"] = r.data.file;
    j["n"] = s.n;
    // The form is written as its number of parameters, 2 or 3, not as a name.
    j["form"] = s.p;
    j["params"] = by_name(r.form, o.params);
    // The keys stay in place with null when there is no covariance, so a reader need not test
    // whether they exist.
    if (s.stderrs.empty()) {
        j["stderr"] = nullptr;
        j["covariance"] = nullptr;
    } else {
        j["stderr"] = by_name(r.form, s.stderrs);
        nlohmann::json cov = nlohmann::json::array();
        for (std::size_t i = 0; i < p; ++i) {
            nlohmann::json row = nlohmann::json::array();
            // The flat array becomes an array of rows, in the same order as the names in params.
            for (std::size_t k = 0; k < p; ++k) row.push_back(s.covariance[i * p + k]);
            cov.push_back(row);
        }
        j["covariance"] = cov;
    }
    j["initial"] = by_name(r.form, r.initial);
    j["rss"] = s.rss;
    j["mse"] = s.mse;
    j["rms"] = s.rms;
    j["fit_percent"] = s.fit_percent;
    j["fpe"] = s.fpe;
    j["aic"] = number_or_null(s.aic);
    j["aicc"] = number_or_null(s.aicc);
    j["bic"] = number_or_null(s.bic);
    j["pole"] = m.pole;
    j["stable"] = m.stable;
    j["dc_gain"] = number_or_null(m.dc_gain);
    // Both keys are left out when Ts is unknown. With Ts known, a null time_constant means that
    // the pole lies outside (0, 1).
    if (r.sample_time) {
        j["ts"] = *r.sample_time;
        j["time_constant"] = number_or_null(m.time_constant);
    }
    j["residual_tests"] = {{"autocorrelation", test_json(s.autocorrelation)},
                           {"cross_correlation", test_json(s.cross_correlation)}};
    j["iterations"] = o.iterations;
    j["evaluations"] = {{"residual", o.residual_evaluations}, {"jacobian", o.jacobian_evaluations}};
    j["status"] = o.status;
    j["message"] = o.message;
    j["centering"] = centering_name(r.data.centering);
    j["detrend"] = detrend_json(r.data);
    j["decimation"] = decimation_json(r);
    add_robust_json(j, r);
    j["start"] = r.start_how;
    // The key is present only if a validation was run.
    if (r.validation)
        j["validation"] = {{"file", r.validation->file}, {"n", r.validation->n},
                           {"fit_percent", r.validation->fit_percent}, {"rms", r.validation->rms}};
    return j;
}

}  // namespace tf1::engine
