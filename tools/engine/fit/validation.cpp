#include "fit/validation.h"

#include <algorithm>
#include <cmath>

#include "core/ordered_runner.h"
#include "fit/delay_choice.h"
#include "fit/drift_in_fit.h"
#include "fit/fit_job.h"
#include "fit/model_evaluator.h"
#include "fit/recursive_fit.h"
#include "fit/scaled_problem.h"
#include "numerics/dense.h"
#include "numerics/problem_scale.h"
#include "options/delay.h"
#include "statistics/held_model_test.h"
#include "statistics/robust_covariance.h"

namespace tf1::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How many delays of the screen, besides the chosen one, the table holds:
// those of lowest RSS on the fitted record.
constexpr std::size_t kOtherDelays = 8;

// A model held fixed on another record, in the fit's units: its residual,
// output and (if asked) the residual's Jacobian, and the linear terms fitted
// there (the record's own operating point, fit/drift_in_fit.h), as
// ScaledProblem::apply makes them.
struct Held {
    std::vector<double> residual, output, jacobian;
    LinearTerms used;
    std::vector<double> coefficients;  // c0, c1, c2 of those used, in the fit's units
};

Held hold_model(const Plugin& plugin, Form form, const std::vector<double>& params, std::size_t delay,
                const ProblemScale& scale, const DataSet& other, bool full) {
    const std::vector<double> u = scaled_down(delayed_input(other.u, delay), scale.u_exponent);
    const std::vector<double> y = scaled_down(other.y, scale.y_exponent);
    ModelEvaluator plain(plugin, form, u, y);
    const LinearTerms terms = linear_terms(other);
    ModelEvaluator step(plugin, form, terms.level ? delayed_unit_step(u.size(), delay) : std::vector<double>{}, {});
    DriftInFit drifting(plain, step, terms.any() ? y : std::vector<double>{}, terms);
    OutputErrorModel& model = terms.any() ? static_cast<OutputErrorModel&>(drifting) : plain;
    Held h;
    h.residual.resize(u.size());
    model.residual(params.data(), h.residual.data());
    if (!full) return h;
    h.output = model.simulate(params.data());
    h.jacobian.resize(u.size() * params.size());
    model.jacobian(params.data(), h.jacobian.data());
    if (terms.any()) {
        const DriftInFit::Terms t = drifting.terms_at(params.data());
        h.used = t.used;
        h.coefficients = t.coefficients;
    }
    return h;
}

// The residual less its projection on the Jacobian's columns, for the
// whiteness test: the estimate's error delta moves every residual by
// A delta, a smooth series whose autocorrelation adds to every lag (from a
// record ten times shorter than the validation one, the test failed a
// correct model in 16% of the records); the projection takes it out
// whatever delta is, and leaves white noise white.  (The independence test
// allows for delta through its covariance instead, so that it still sees a
// model whose gain does not hold on the validation record.)
std::vector<double> whiteness_residual(const Held& h) {
    std::vector<double> e = h.residual;
    const std::size_t n = e.size(), p = n > 0 ? h.jacobian.size() / n : 0;
    if (p == 0 || n <= p) return e;
    if (const std::optional<std::vector<double>> beta = least_squares_qr(h.jacobian, h.residual, p))
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t a = 0; a < p; ++a) e[k] -= h.jacobian[a * n + k] * (*beta)[a];
    return e;
}

double sum_of_squares(const std::vector<double>& r) {
    double s = 0;
    for (const double x : r) s += x * x;
    return s;
}

// The validation record is taken in the fitted record's units, where one
// of another magnitude can leave its series so small that their squares
// and products vanish, or so large that they overflow: its sums of squares,
// correlations and RSS would then read 0 or inf as if measured.  Values
// within 2^+-480 keep every square and product a normal double.
std::optional<std::string> magnitude_problem(const char* what, const std::vector<double>& x) {
    double largest = 0;
    for (const double v : x)
        if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
    if (largest == 0 || (largest >= std::ldexp(1.0, -480) && largest <= std::ldexp(1.0, 480))) return std::nullopt;
    return std::string("the validation record is of another magnitude: in the fitted record's units its ") + what +
           (largest < 1 ? " are so small that their squares fall below" : " are so large that their squares exceed") +
           " the range of doubles";
}

// The validation RSS in the data's units, NaN where the residuals in the
// fit's units are out of that range.
double validation_rss(const std::vector<double>& e, int y_exponent) {
    if (magnitude_problem("residuals", e)) return kNaN;
    return std::ldexp(sum_of_squares(e), 2 * y_exponent);
}

// What is fitted on the validation record, in words and values.
void read_levels(ValidationChecks& c, const Held& h, const DataSet& v, const ProblemScale& scale) {
    if (!h.used.any()) {
        c.levels_how = v.centering == Centering::none
                           ? "nothing is fitted on the validation record: with --center none the model is applied to "
                             "it as it is"
                           : "nothing is fitted on the validation record: it is too short to spare the degrees of "
                             "freedom, so the model is applied to its centred data as they are";
        return;
    }
    std::size_t at = 0;
    std::string what;
    if (h.used.offset) {
        c.y_level = v.y_offset + std::ldexp(h.coefficients[at++], scale.y_exponent);
        what = v.centering == Centering::linear ? "the offset of y" : "the level of y";
    }
    if (h.used.slope) {
        c.y_slope = std::ldexp(h.coefficients[at++], scale.y_exponent);
        what += ", its slope";
    }
    if (h.used.level) {
        c.u_level = v.u_offset - std::ldexp(h.coefficients[at++], scale.u_exponent);
        what += " and the level u rested at before the record";
    } else if (v.u_level_known) {
        c.u_level = v.u_offset;
        what += " (the input's level is that of its lead-in)";
    }
    c.levels_how = "the model's parameters and delay are held as fitted; only the validation record's own operating "
                   "point is fitted on it, as on the fitted record: " + what +
                   " (linear in the output, projected out)";
}

// The candidates of the table: the chosen delay and the kOtherDelays of
// lowest screen RSS, each in both forms, ranked by validation RSS.
void rank_candidates(ValidationChecks& c, const Plugin& plugin, const ScaledProblem& problem, const FitReport& r,
                     const FitOptions& options, const DataSet& v) {
    struct Entry {
        ValidationCandidate shown;
        std::vector<double> params;  // in the fit's units
    };
    std::vector<std::size_t> delays{r.delay};
    if (r.delay_search) {
        std::vector<const DelayCandidate*> by_rss;
        for (const DelayCandidate& d : r.delay_search->fitted)
            if (d.delay != r.delay && std::isfinite(d.scaled_rss)) by_rss.push_back(&d);
        std::stable_sort(by_rss.begin(), by_rss.end(),
                         [](const DelayCandidate* a, const DelayCandidate* b) { return a->scaled_rss < b->scaled_rss; });
        for (std::size_t i = 0; i < by_rss.size() && i < kOtherDelays; ++i) delays.push_back(by_rss[i]->delay);
    }
    std::sort(delays.begin(), delays.end());
    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    std::vector<std::pair<Form, std::size_t>> jobs;
    for (const Form form : {Form::three_parameter, Form::two_parameter})
        for (const std::size_t d : delays) jobs.emplace_back(form, d);
    auto make = [&](std::size_t i) {
        const auto [form, d] = jobs[i];
        Entry e;
        e.shown.form = form;
        e.shown.delay = d;
        if (form == r.form && d == r.delay) {
            e.shown.chosen = true;
            e.shown.converged = r.outcome.converged;
            e.shown.estimation_rss = r.stats.rss;
            e.params = problem.params_in(r.outcome.params);
        } else if (form == r.form && r.delay_search && d < r.delay_search->fitted.size()) {
            const DelayCandidate& s = r.delay_search->fitted[d];
            e.shown.converged = s.converged;
            e.shown.estimation_rss = s.rss();
            e.params = s.params;
        } else {
            // The other form, fitted as the screen fits a delay (without --init,
            // whose parameters are the chosen form's).
            const ScaledRecord record(form, r.data, d);
            const RecursiveStage stage = fit_on_difference_equation(
                form, record.data(), std::nullopt, options.keep_unstable_start || options.integrating, settings, d);
            e.shown.converged = stage.outcome.converged;
            e.shown.estimation_rss = std::ldexp(recursive_rss(stage), record.rss_exponent());
            e.params = stage.outcome.params;
        }
        if (e.params.size() == static_cast<std::size_t>(parameter_count(form)) &&
            std::all_of(e.params.begin(), e.params.end(), [](double x) { return std::isfinite(x); })) {
            const Held h = hold_model(plugin, form, e.params, d, problem.scale(), v, false);
            e.shown.validation_rss = validation_rss(h.residual, problem.scale().y_exponent);
        }
        return e;
    };
    // Each candidate is its own: any number of threads gives the same table.
    std::vector<Entry> entries;
    run_in_order<Entry>(jobs.size(), screen_threads(options, r.data.u.size(), jobs.size()), make,
                        [&](std::size_t, const Entry* e, const std::exception_ptr& error) {
                            if (error) std::rethrow_exception(error);
                            entries.push_back(*e);
                        });
    auto key = [](const ValidationCandidate& x) { return std::isfinite(x.validation_rss) ? x.validation_rss : INFINITY; };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return key(a.shown) < key(b.shown); });
    for (Entry& e : entries) c.candidates.push_back(e.shown);
    if (!c.candidates.empty() && std::isfinite(c.candidates.front().validation_rss)) {
        c.chosen_is_best = c.candidates.front().chosen;
        const double best = c.candidates.front().validation_rss;
        const double observed = static_cast<double>(v.u.size() - v.missing_y);
        for (const ValidationCandidate& k : c.candidates)
            if (k.chosen && std::isfinite(k.validation_rss) && best > 0)
                c.chosen_log_ratio = observed * std::log(k.validation_rss / best);
    }
    c.candidates_how = std::string(r.delay_search ? "the chosen delay and the " + std::to_string(delays.size() - 1) +
                                                        " others of lowest RSS in the delay screen"
                                                  : "the given delay") +
                       ", each in both forms; the chosen model is the reported fit, the others the fits on the "
                       "difference equation (as the delay screen makes them), each held fixed on the validation "
                       "record with its own operating point fitted there";
}

}  // namespace

ValidationChecks check_on_validation(const Plugin& plugin, const ScaledProblem& problem, const FitReport& r,
                                     const FitOptions& options) {
    ValidationChecks c;
    const Validation& val = *r.validation;
    const DataSet& v = val.data;
    const std::vector<double> params = problem.params_in(r.outcome.params);
    const ProblemScale& scale = problem.scale();
    const Held h = hold_model(plugin, r.form, params, r.delay, scale, v, true);
    read_levels(c, h, v, scale);

    // The estimate's covariance in the fit's units, the one the report advises.
    const Covariances& cov = r.covariances_in_fit_units;
    const std::vector<double>& sigma = r.stderr_advice.robust && !cov.robust.empty() ? cov.robust : cov.classical;
    const std::size_t p = params.size(), n = v.u.size();
    const bool usable_sigma = sigma.size() == p * p &&
                              std::all_of(sigma.begin(), sigma.end(), [](double x) { return std::isfinite(x); });

    const std::vector<double> u = scaled_down(delayed_input(v.u, r.delay), scale.u_exponent);
    std::optional<std::string> magnitude = magnitude_problem("residuals", h.residual);
    if (!magnitude) magnitude = magnitude_problem("input values", u);

    // The tests weigh an unbroken series of residuals.
    if (magnitude) {
        c.whiteness.first_lag = 1;
        c.whiteness.reason = c.independence.reason = *magnitude;
    } else if (v.missing_y > 0) {
        const std::string why = "y is missing at " + std::to_string(v.missing_y) +
                                (v.missing_y == 1 ? " sample" : " samples") +
                                " of the validation data, and the test needs an unbroken series of residuals";
        c.whiteness.first_lag = 1;
        c.whiteness.reason = c.independence.reason = why;
    } else if (!usable_sigma) {
        c.whiteness = whiteness_test(whiteness_residual(h));
        c.independence.reason = "no covariance of the estimate, which the test needs to allow for its error";
    } else {
        c.whiteness = whiteness_test(whiteness_residual(h));
        const std::vector<double> phi = autoregression(h.residual, kMaxPrewhiteningOrder);
        c.independence = held_model_independence_test(h.residual, u, phi, h.jacobian, sigma);
    }

    // The band of the model's output, and the share of y inside it widened by the noise.
    if (r.withholding.withheld) {
        c.band_reason = r.withholding.reason;
    } else if (magnitude) {
        c.band_reason = *magnitude;
    } else if (!usable_sigma) {
        c.band_reason = "no covariance of the estimate";
    } else {
        const double t = r.stats.t_quantile;
        // s^2 in the fit's units, from the residuals scaled down one by one:
        // the RSS in the data's units may be beyond doubles (inf or 0).
        double scaled_rss = 0;
        for (const double e : r.outcome.residual)
            if (!std::isnan(e)) scaled_rss += std::ldexp(e, -scale.y_exponent) * std::ldexp(e, -scale.y_exponent);
        const double noise = scaled_rss / static_cast<double>(r.stats.degrees_of_freedom());
        c.band_lower.resize(n);
        c.band_upper.resize(n);
        c.prediction_half_width.assign(n, kNaN);
        std::size_t inside = 0, counted = 0;
        for (std::size_t k = 0; k < n; ++k) {
            std::vector<double> row(p);
            for (std::size_t a = 0; a < p; ++a) row[a] = h.jacobian[a * n + k];
            double var = 0;
            for (std::size_t a = 0; a < p; ++a)
                for (std::size_t b = 0; b < p; ++b) var += row[a] * sigma[a * p + b] * row[b];
            const double half = std::ldexp(t * std::sqrt(var), scale.y_exponent);
            const double centre = val.model_output[k];
            // A missing y has no Jacobian row: no band there.
            const bool there = !std::isnan(v.y[k]);
            c.band_lower[k] = there ? centre - half : kNaN;
            c.band_upper[k] = there ? centre + half : kNaN;
            if (there && std::isfinite(half)) c.band_widest = std::max(c.band_widest, half);
            if (!there) continue;
            const double wide = std::ldexp(t * std::sqrt(var + noise), scale.y_exponent);
            c.prediction_half_width[k] = wide;
            ++counted;
            inside += std::abs(v.y[k] - centre) <= wide;
        }
        if (counted > 0) c.inside_prediction_band = static_cast<double>(inside) / static_cast<double>(counted);
    }
    rank_candidates(c, plugin, problem, r, options, v);
    if (magnitude && !c.chosen_is_best) c.candidates_reason = *magnitude;
    return c;
}

}  // namespace tf1::engine
