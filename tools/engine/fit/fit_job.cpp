#include "fit/fit_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>

#include "io/csv_table.h"
#include "fit/data_units.h"
#include "fit/delay_choice.h"
#include "options/delay.h"
#include "fit/fit_cost.h"
#include "fit/initial_estimate.h"
#include "fit/recursive_fit.h"

namespace tf1::engine {
namespace {

// Prints a progress line per iteration when asked, or on a terminal (and for
// a fit announced as long) once it has run for more than two seconds; the
// time left assumes the fit's typical number of iterations.
std::function<void(int, double, int)> progress_printer(const std::string& file, const FitOptions& options,
                                                       bool long_fit) {
    if (!options.verbose && !options.progress && !long_fit) return {};
    const auto start = std::chrono::steady_clock::now();
    const bool verbose = options.verbose;
    return [file, start, verbose](int iteration, double rss, int evaluations) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!verbose && elapsed < 2.0) return;
        const double per_iteration = iteration > 0 ? elapsed / iteration : 0;
        const int typical = kTypicalIterations;
        char left[80];
        if (iteration > 0 && iteration < typical)
            std::snprintf(left, sizeof left, ", about %.0f s left", per_iteration * (typical - iteration));
        else if (iteration > 0)
            std::snprintf(left, sizeof left, ", %.1f s per iteration", per_iteration);
        else
            left[0] = 0;
        std::fprintf(stderr, "%s: iteration %d  RSS %.10g  residual evaluations %d  (%.1f s%s)\n", file.c_str(),
                     iteration, rss, evaluations, elapsed, left);
    };
}

// Applies --decimate to the record: chooses K (auto), filters and thins.
void decimate_record(FitReport& report, const FitOptions& options) {
    if (!options.decimate_auto && options.decimate == 1) return;
    Decimation d = options.decimate_auto ? choose_decimation(report.data, options.form) : Decimation{};
    const int factor = options.decimate_auto ? d.factor : options.decimate;
    const std::size_t minimum = static_cast<std::size_t>(parameter_count(options.form)) + 1;
    report.data = decimate(report.data, factor, minimum, d);
    if (report.sample_time) {
        report.dead_time_shift = d.dead_time_shift_samples * *report.sample_time;
        report.sample_time = *report.sample_time * factor;
    } else {
        report.dead_time_shift = d.dead_time_shift_samples / factor;
    }
    report.decimation = d;
}

// The HAC covariance at the estimate, from a fresh Jacobian, in the data's
// units (b0 and b1 carry the scale's gain exponent, a1 none).
RobustCovariance robust_covariance_at(ModelEvaluator& model, const FitOutcome& outcome, Form form,
                                      const ProblemScale& scale) {
    if (outcome.unscaled_covariance.empty()) return {};
    std::vector<double> j(model.size() * outcome.params.size());
    model.jacobian(outcome.params.data(), j.data());
    RobustCovariance r =
        robust_covariance(j, outcome.residual, static_cast<int>(outcome.params.size()), outcome.unscaled_covariance);
    const std::vector<int> e = param_exponents(form, scale);
    const std::size_t p = e.size();
    if (r.covariance.size() == p * p)
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = 0; b < p; ++b) r.covariance[a * p + b] = std::ldexp(r.covariance[a * p + b], e[a] + e[b]);
    for (std::size_t a = 0; a < r.stderrs.size() && a < p; ++a) r.stderrs[a] = std::ldexp(r.stderrs[a], e[a]);
    return r;
}

}  // namespace

FitReport run_fit(const Plugin& plugin, const std::string& path, const FitOptions& options) {
    return run_fit(plugin, load_data_set(path, options.columns, options.centering, options.initial_samples), options);
}

namespace {

// One fit with the input `delay` samples later.  The statistics and the
// model output are in the data's units; the outcome's parameters stay in
// the scaled units of the fit until run_fit maps them back.
FitReport fit_at_delay(const Plugin& plugin, FitReport report, const FitOptions& options, std::size_t delay,
                       bool long_fit) {
    report.form = options.form;
    report.delay = delay;
    report.tau_c = options.tau_c;
    const std::string& path = report.data.file;
    const int p = parameter_count(options.form);

    // The data as the model sees them: the input `delay` samples later, and
    // both series divided by powers of two.
    report.scale = choose_scale(report.data.u, report.data.y);
    const ProblemScale& scale = report.scale;
    DataSet scaled = report.data;
    scaled.u = scaled_down(delayed_input(report.data.u, delay), scale.u_exponent);
    scaled.y = scaled_down(scaled.y, scale.y_exponent);
    ModelEvaluator model(plugin, options.form, scaled.u, scaled.y);
    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    // The start and a first fit on the difference equation, O(n) an
    // evaluation; the plug-in's fit starts where that one stopped.
    const std::optional<std::vector<double>> given =
        options.init ? std::optional(params_for_fit(options.form, *options.init, scale)) : std::nullopt;
    const RecursiveStage stage = fit_on_difference_equation(options.form, scaled, given, options.keep_unstable_start, settings);
    report.start_how = (options.init ? std::string("given (--init)") : stage.start_how) + stage.how;
    report.initial = options.init ? *options.init : params_for_data(options.form, stage.initial, scale);

    if (auto print = progress_printer(path, options, long_fit))
        settings.progress = [print, e = 2 * scale.y_exponent](int i, double rss, int evaluations) {
            print(i, std::ldexp(rss, e), evaluations);
        };
    report.outcome = fit_through_plugin(model, stage, settings);
    const FitStatistics scaled_stats = compute_statistics(scaled.u, scaled.y, report.outcome.residual, p,
                                                          report.outcome.unscaled_covariance);
    report.stats = statistics_for_data(scaled_stats, options.form, scale, report.reasons);
    report.robust = robust_covariance_at(model, report.outcome, options.form, scale);
    report.model_output = scaled_up(model.simulate(report.outcome.params.data()), scale.y_exponent);
    return report;
}

// The chosen delay's report, the candidates screened by output error on
// the difference equation (delay_choice.h), the chosen one fitted through
// the plug-in.
FitReport fit_searching_delay(const Plugin& plugin, const FitReport& record, const FitOptions& options,
                              bool long_fit) {
    const std::size_t usable = largest_usable_delay(options.form, record.data.u.size());
    DelayScreen screen = screen_delays(record.data, options, std::min(options.delay.max, usable));
    screen.search.max_limited = screen.search.max < options.delay.max;
    FitReport best = fit_at_delay(plugin, record, options, screen.chosen, long_fit);
    best.delay_search = std::move(screen.search);
    return best;
}

}  // namespace

FitReport run_fit(const Plugin& plugin, DataSet data_given, const FitOptions& options) {
    // The record as fitted: filtered and thinned first with --decimate.
    FitReport record;
    record.sample_time = options.sample_time;
    record.data = std::move(data_given);
    decimate_record(record, options);
    const DataSet& data = record.data;
    const std::string path = data.file;
    const int p = parameter_count(options.form);
    if (data.u.size() <= static_cast<std::size_t>(p))
        throw InputError(path + ": too few samples: n = " + std::to_string(data.u.size()) + ", the " +
                         (p == 2 ? "two" : "three") + "-parameter form needs more than " + std::to_string(p));
    if (!options.delay.automatic && options.delay.samples > largest_usable_delay(options.form, data.u.size()))
        throw InputError(path + ": a delay of " + std::to_string(options.delay.samples) + " samples leaves " +
                         std::to_string(data.u.size() - std::min(data.u.size(), options.delay.samples)) +
                         " samples driven by the input, the " + form_name(options.form) + " needs more than " +
                         std::to_string(p));
    // Before a long fit, say what it will cost.
    bool long_fit = false;
    {
        ModelEvaluator probe(plugin, options.form, data.u, data.y);
        const std::optional<std::string> warning = long_fit_warning(measure_fit_cost(plugin, probe, data), data, options.form);
        if (warning) std::fprintf(stderr, "tf1: %s\n", warning->c_str());
        long_fit = warning.has_value();
    }
    FitReport report = options.delay.automatic
                           ? fit_searching_delay(plugin, record, options, long_fit)
                           : fit_at_delay(plugin, std::move(record), options, options.delay.samples, long_fit);
    const ProblemScale& scale = report.scale;

    if (options.validate) {
        // Same scale as the estimation data, so that the fit's parameters apply as they are.
        DataSet other = load_data_set(*options.validate, options.columns, options.centering, options.initial_samples);
        if (report.decimation) {  // the model holds at the coarse sample time
            Decimation same;
            other = decimate(other, report.decimation->factor, 1, same);
        }
        const std::vector<double> ou = scaled_down(delayed_input(other.u, report.delay), scale.u_exponent);
        const std::vector<double> oy = scaled_down(other.y, scale.y_exponent);
        ModelEvaluator check(plugin, options.form, ou, oy);
        std::vector<double> r(other.u.size());
        check.residual(report.outcome.params.data(), r.data());
        Validation v;
        v.file = other.file;
        v.n = other.u.size();
        v.fit_percent = fit_percent(oy, r);
        double rss = 0;
        for (const double x : r) rss += x * x;
        v.rms = std::ldexp(std::sqrt(rss / static_cast<double>(v.n)), scale.y_exponent);
        if (!std::isfinite(v.fit_percent))
            report.reasons.emplace("validation.fit_percent", std::isfinite(rss) ? "undefined (y of the validation data is constant)"
                                                                              : "not finite (the model output is not finite there)");
        v.model_output = scaled_up(check.simulate(report.outcome.params.data()), scale.y_exponent);
        v.residual = scaled_up(std::move(r), scale.y_exponent);
        v.data = other;
        report.validation = v;
    }
    outcome_for_data(report.outcome, options.form, scale, report.reasons);
    explain_numbers(report, report.reasons);
    // In the data's units, for the report page.
    report.step = step_response(plugin, options.form, report.outcome.params, report.stats.covariance,
                                report.stats.t_quantile, step_response_length(report.outcome.params));
    return report;
}

}  // namespace tf1::engine
