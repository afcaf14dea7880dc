#include "fit/scaled_problem.h"

#include "fit/data_units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "fit/missing_rows.h"
#include "core/all_finite.h"
#include "core/ordered_runner.h"
#include "platform/environment.h"
#include "statistics/robust_covariance.h"
#include "options/delay.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLn2 = 0.69314718055994530942;
// From this many samples the statistics at the estimate run on threads.
constexpr std::size_t kThreadedStatisticsSamples = 50000;

// x * 2^exponent, or NaN with a reason when a nonzero finite x does not fit.
double in_data_units(double x, int exponent, const std::string& name, NumberReasons& reasons) {
    const double v = std::ldexp(x, exponent);
    if (std::isfinite(x) && x != 0 && (v == 0 || !std::isfinite(v))) {
        reasons.emplace(name, beyond_doubles(x, exponent));
        return kNaN;
    }
    return v;
}

}  // namespace

FitStatistics statistics_for_data(const FitStatistics& scaled, Form form, const ProblemScale& scale,
                                  NumberReasons& reasons) {
    FitStatistics s = scaled;
    const int ey = scale.y_exponent;
    s.rss = in_data_units(scaled.rss, 2 * ey, "rss", reasons);
    s.mse = in_data_units(scaled.mse, 2 * ey, "mse", reasons);
    s.rms = in_data_units(scaled.rms, ey, "rms", reasons);
    s.fpe = in_data_units(scaled.fpe, 2 * ey, "fpe", reasons);
    // ln(MSE) shifts by 2 ey ln 2; the criteria stay finite where the MSE does not.
    const double shift = static_cast<double>(scaled.n) * 2 * ey * kLn2;
    s.aic = scaled.aic + shift;
    s.bic = scaled.bic + shift;
    if (scaled.aicc) s.aicc = *scaled.aicc + shift;

    // Entry by entry, named "stderr.b0", "covariance.b0.a1", ...; the whole
    // object's reason says which are missing.
    const std::vector<int> e = param_exponents(form, scale);
    const std::size_t p = e.size();
    const auto names = parameter_names(form);
    for (std::size_t i = 0; i < s.stderrs.size(); ++i)
        s.stderrs[i] = in_data_units(scaled.stderrs[i], e[i], "stderr." + std::string(names[i]), reasons);
    if (!s.covariance.empty())
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                s.covariance[i * p + j] = in_data_units(scaled.covariance[i * p + j], e[i] + e[j],
                                                        "covariance." + std::string(names[i]) + "." + names[j], reasons);
    for (const char* whole : {"stderr", "covariance"}) {
        std::string missing;
        for (const auto& [name, why] : prefixed(reasons, std::string(whole) + "."))
            missing += (missing.empty() ? "" : ", ") + name + " " + why.substr(0, why.find(','));
        if (!missing.empty())
            reasons.emplace(whole, "the null entries are outside the range of doubles in the data's units (" + missing + ")");
    }
    // Correlations of estimates with zero standard deviation (a perfect fit) do not exist.
    for (const double sd : scaled.stderrs)
        if (!(sd > 0) || !std::isfinite(sd)) {
            s.correlation.clear();
            reasons.emplace("correlation", sd == 0 ? "none (the standard deviations are zero: a perfect fit)"
                                                   : "none (the standard deviations are not finite)");
            break;
        }
    return s;
}

// The HAC covariance in the data's units: b0 and b1 carry the scale's gain
// exponent, a1 none.  An entry a double cannot hold is NaN (the report gives
// the classical entries' reason), never an overflow or a zero.
RobustCovariance robust_for_data(RobustCovariance r, Form form, const ProblemScale& scale) {
    const std::vector<int> e = param_exponents(form, scale);
    const std::size_t p = e.size();
    auto out = [](double x, int exponent) {
        const double v = std::ldexp(x, exponent);
        return std::isfinite(x) && x != 0 && (v == 0 || !std::isfinite(v)) ? kNaN : v;
    };
    if (r.covariance.size() == p * p)
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = 0; b < p; ++b) r.covariance[a * p + b] = out(r.covariance[a * p + b], e[a] + e[b]);
    for (std::size_t a = 0; a < r.stderrs.size() && a < p; ++a) r.stderrs[a] = out(r.stderrs[a], e[a]);
    return r;
}

void outcome_for_data(FitOutcome& outcome, Form form, const ProblemScale& scale, NumberReasons& reasons) {
    const bool was_finite = all_finite(outcome.params);
    const std::vector<int> e = param_exponents(form, scale);
    for (std::size_t i = 0; i < outcome.params.size(); ++i)
        outcome.params[i] = in_data_units(outcome.params[i], e[i], "params." + std::string(parameter_names(form)[i]), reasons);
    if (!prefixed(reasons, "params.").empty())
        reasons.emplace("params", "the null entries are beyond the range of doubles in the data's units");
    outcome.residual = scaled_up(outcome.residual, scale.y_exponent);
    // (J^T J)^-1 of the scaled problem has no meaning in the data's units:
    // the covariances are in the statistics.
    outcome.unscaled_covariance.clear();
    if (!was_finite || all_finite(outcome.params)) return;
    outcome.converged = false;
    outcome.status = FitStatus::non_finite;
    outcome.message = "the data's range cannot be fitted in double precision: y over u is of order " +
                      decimal_approx(1, scale.gain_exponent()) + ", which puts the estimate beyond the range of doubles";
}

namespace {

DataSet scaled_data(const DataSet& data, std::size_t delay, const ProblemScale& scale) {
    DataSet scaled = data;
    scaled.u = scaled_down(delayed_input(data.u, delay), scale.u_exponent);
    scaled.y = scaled_down(data.y, scale.y_exponent);
    return scaled;
}

}  // namespace

ScaledRecord::ScaledRecord(Form form, const DataSet& data, std::size_t delay)
    : form_(form), delay_(delay), scale_(choose_scale(data.u, data.y)), scaled_(scaled_data(data, delay, scale_)) {}

std::vector<double> ScaledRecord::params_in(std::vector<double> params) const {
    const std::vector<int> e = param_exponents(form_, scale_);
    for (std::size_t i = 0; i < params.size(); ++i) params[i] = std::ldexp(params[i], -e[i]);
    return params;
}

std::vector<double> ScaledRecord::params_out(std::vector<double> params) const {
    const std::vector<int> e = param_exponents(form_, scale_);
    for (std::size_t i = 0; i < params.size(); ++i) params[i] = std::ldexp(params[i], e[i]);
    return params;
}

ScaledProblem::ScaledProblem(const Plugin& plugin, Form form, const DataSet& data, std::size_t delay)
    : ScaledRecord(form, data, delay),
      plugin_(plugin),
      model_(plugin, form, scaled_.u, scaled_.y),
      step_(plugin, form, linear_terms(data).level ? delayed_unit_step(scaled_.u.size(), delay) : std::vector<double>{},
            {}),
      drift_(linear_terms(data).any() ? std::make_unique<DriftInFit>(model_, step_, scaled_.y, linear_terms(data))
                                      : nullptr) {}

OutputErrorModel& ScaledProblem::fitted() {
    if (drift_) return *drift_;
    return model_;
}

std::function<void(int, double, int)> ScaledProblem::progress_out(std::function<void(int, double, int)> progress) const {
    if (!progress) return {};
    return [progress = std::move(progress), e = 2 * scale_.y_exponent](int i, double rss, int evaluations) {
        progress(i, std::ldexp(rss, e), evaluations);
    };
}

ScaledProblem::TermsAtEstimate ScaledProblem::terms_at_estimate() {
    TermsAtEstimate out;
    if (!drift_) return out;
    out.at = drift_->terms_at(estimate_.data());
    const DriftInFit::Terms& t = out.at;
    out.terms.used = t.used;
    const std::size_t q = t.coefficients.size();
    // c0 and c1 in y's units, c2 in u's.
    std::vector<int> e;
    if (t.used.offset) e.push_back(scale_.y_exponent);
    if (t.used.slope) e.push_back(scale_.y_exponent);
    if (t.used.level) e.push_back(scale_.u_exponent);
    for (std::size_t a = 0; a < q; ++a) out.terms.values.push_back(std::ldexp(t.coefficients[a], e[a]));
    out.terms.exponents = e;
    return out;
}

void ScaledProblem::covariances_of_terms(TermsAtEstimate& out, const std::vector<double>& residual,
                                         const std::vector<double>& prewhitening) const {
    const DriftInFit::Terms& t = out.at;
    const std::size_t p = static_cast<std::size_t>(parameter_count(form_));
    const std::size_t q = t.coefficients.size(), all = p + q;
    if (!drift_ || t.unscaled_covariance.size() != all * all) return;
    double rss = 0;
    for (const double r : residual) rss += r * r;
    const std::size_t n = residual.size();
    const double s2 = n > all ? rss / static_cast<double>(n - all) : std::nan("");
    const RobustCovariance robust =
        robust_covariance(t.full_jacobian, residual, static_cast<int>(all), t.unscaled_covariance, prewhitening);
    for (std::size_t a = 0; a < q; ++a)
        for (std::size_t b = 0; b < q; ++b) {
            out.terms.covariance.push_back(s2 * t.unscaled_covariance[(p + a) * all + p + b]);
            if (robust.covariance.size() == all * all)
                out.terms.robust_covariance.push_back(robust.covariance[(p + a) * all + p + b]);
        }
    if (out.terms.robust_covariance.size() != q * q) out.terms.robust_covariance.clear();
}

FitInDataUnits ScaledProblem::fit(const RecursiveStage& stage, const FitSettings& settings, NumberReasons& reasons) {
    FitOutcome outcome = fit_through_plugin(fitted(), stage, settings);
    // Converged only at a minimum the profile over the pole supports: a
    // fixed pole's best b0, b1 with a lower RSS means this is a local one.
    if (outcome.converged && stage.profile_rss) {
        double rss = 0;
        for (const double r : outcome.residual) rss += r * r;
        if (rss > *stage.profile_rss * (1 + 1e-6)) {
            outcome.converged = false;
            outcome.status = FitStatus::local_minimum;
            outcome.message = "a local minimum: the RSS is " + g(rss / *stage.profile_rss) +
                              " times that of a point of the profile over the pole";
        }
    }
    estimate_ = outcome.params;
    const int p = parameter_count(form_);
    FitInDataUnits out;
    // A fresh Jacobian at the estimate, for the robust covariance and the
    // independence test.
    std::vector<double> j;
    if (!outcome.unscaled_covariance.empty()) {
        j.resize(fitted().size() * outcome.params.size());
        fitted().jacobian(outcome.params.data(), j.data());
    }
    TermsAtEstimate terms = terms_at_estimate();
    // What is computed from the estimate, each part on its own (the model's
    // output the only one to call the fitted model), on threads for a long
    // record; the same numbers as one after the other.  The prewhitening of
    // the residuals is the same filter for all.
    const std::vector<double> phi = autoregression(outcome.residual, kMaxPrewhiteningOrder);
    const std::size_t n = outcome.residual.size();
    const int threads = n >= kThreadedStatisticsSamples ? static_cast<int>(std::min(4u, platform::processor_count())) : 1;
    FitStatistics scaled;
    RobustCovariance robust;
    std::vector<double> model_output;
    run_parts(4, threads, [&](std::size_t part) {
        if (part == 0) covariances_of_terms(terms, outcome.residual, phi);
        if (part == 1)
            scaled = compute_statistics(scaled_.u, scaled_.y, outcome.residual, p, outcome.unscaled_covariance, j,
                                        terms.terms.used.count(), phi, std::min(threads, 3));
        if (part == 2 && !j.empty()) robust = robust_covariance(j, outcome.residual, p, outcome.unscaled_covariance, phi);
        if (part == 3) model_output = fitted().simulate(outcome.params.data());
    });
    out.terms = std::move(terms.terms);
    out.covariance_in_fit_units = scaled.covariance;
    out.exponents = param_exponents(form_, scale_);
    out.stats = statistics_for_data(scaled, form_, scale_, reasons);
    if (!j.empty()) {
        out.robust_in_fit_units = robust.covariance;
        out.robust = robust_for_data(std::move(robust), form_, scale_);
    }
    out.model_output = scaled_up(std::move(model_output), scale_.y_exponent);
    outcome_for_data(outcome, form_, scale_, reasons);
    out.outcome = std::move(outcome);
    return out;
}

AppliedEstimate ScaledProblem::apply(const DataSet& other) const {
    const std::vector<double> u = scaled_down(delayed_input(other.u, delay_), scale_.u_exponent);
    const std::vector<double> y = scaled_down(other.y, scale_.y_exponent);
    ModelEvaluator plain(plugin_, form_, u, y);
    // The other record's operating point (and drift) are estimated for this
    // model as the fit's were (fit/drift_in_fit.h).
    const LinearTerms terms = linear_terms(other);
    const bool linear = terms.any();
    ModelEvaluator step(plugin_, form_, terms.level ? delayed_unit_step(u.size(), delay_) : std::vector<double>{}, {});
    DriftInFit drifting(plain, step, linear ? y : std::vector<double>{}, terms);
    OutputErrorModel& check = linear ? static_cast<OutputErrorModel&>(drifting) : plain;
    std::vector<double> r(other.u.size());
    check.residual(estimate_.data(), r.data());
    AppliedEstimate a;
    a.fit_percent = fit_percent(y, r);
    double rss = 0;
    for (const double x : r) rss += x * x;
    a.rss_finite = std::isfinite(rss);
    // Over the samples whose y is there (the others' residuals are 0); the
    // residuals brought near 1 by a power of two first, which changes no bit
    // where their squares are normal doubles and keeps the RMS of a record
    // of another magnitude from reading 0 or inf.
    const double observed = static_cast<double>(other.u.size() - MissingRows(other.y).count());
    double largest = 0;
    for (const double x : r)
        if (std::isfinite(x)) largest = std::max(largest, std::abs(x));
    int e = 0;
    if (largest > 0) std::frexp(largest, &e);
    double scaled_rss = 0;
    for (const double x : r) scaled_rss += std::ldexp(x, -e) * std::ldexp(x, -e);
    a.rms = std::ldexp(std::sqrt(scaled_rss / observed), scale_.y_exponent + e);
    a.model_output = scaled_up(check.simulate(estimate_.data()), scale_.y_exponent);
    a.residual = scaled_up(std::move(r), scale_.y_exponent);
    return a;
}

}  // namespace tf1::engine
