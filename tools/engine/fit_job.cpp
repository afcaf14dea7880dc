#include "fit_job.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>

#include "csv_table.h"
#include "data_units.h"
#include "delay.h"
#include "initial_estimate.h"

namespace tf1::engine {
namespace {

// Prints a progress line per iteration when asked, or on a terminal once
// the fit has run for more than two seconds.
std::function<void(int, double, int)> progress_printer(const std::string& file, const FitOptions& options) {
    if (!options.verbose && !options.progress) return {};
    const auto start = std::chrono::steady_clock::now();
    const bool verbose = options.verbose;
    return [file, start, verbose](int iteration, double rss, int evaluations) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!verbose && elapsed < 2.0) return;
        std::fprintf(stderr, "%s: iteration %d  RSS %.10g  residual evaluations %d  (%.1f s)\n", file.c_str(),
                     iteration, rss, evaluations, elapsed);
    };
}

}  // namespace

FitReport run_fit(const Plugin& plugin, const std::string& path, const FitOptions& options) {
    return run_fit(plugin, load_data_set(path, options.columns, options.centering), options);
}

namespace {

// One fit with the input `delay` samples later.  The statistics and the
// model output are in the data's units; the outcome's parameters stay in
// the scaled units of the fit until run_fit maps them back.
FitReport fit_at_delay(const Plugin& plugin, DataSet data, const FitOptions& options, std::size_t delay) {
    FitReport report;
    report.form = options.form;
    report.sample_time = options.sample_time;
    report.data = std::move(data);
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
    std::vector<double> initial;
    if (options.init) {
        initial = params_for_fit(options.form, *options.init, scale);
        report.start_how = "given (--init)";
    } else {
        const StartingPoint start = automatic_start(model, scaled, options.keep_unstable_start);
        initial = start.params;
        report.start_how = start.how;
    }
    report.initial = options.init ? *options.init : params_for_data(options.form, initial, scale);

    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    if (auto print = progress_printer(path, options))
        settings.progress = [print, e = 2 * scale.y_exponent](int i, double rss, int evaluations) {
            print(i, std::ldexp(rss, e), evaluations);
        };
    report.outcome = fit_least_squares(model, initial, settings);
    const FitStatistics scaled_stats = compute_statistics(scaled.u, scaled.y, report.outcome.residual, p,
                                                          report.outcome.unscaled_covariance);
    report.stats = statistics_for_data(scaled_stats, options.form, scale, report.reasons);
    report.model_output = scaled_up(model.simulate(report.outcome.params.data()), scale.y_exponent);
    return report;
}

// The chosen delay's report with the candidates fitted: the screened best by
// output error, the lowest RSS kept (a non-finite RSS never wins).
FitReport fit_searching_delay(const Plugin& plugin, const DataSet& data, const FitOptions& options) {
    DelaySearch search;
    const std::size_t usable = largest_usable_delay(options.form, data.u.size());
    search.max = std::min(options.delay.max, usable);
    search.max_limited = search.max < options.delay.max;
    std::optional<FitReport> best;
    for (const std::size_t d : best_screened(equation_error_losses(options.form, data.u, data.y, search.max),
                                             kDelaysFitted)) {
        FitReport r = fit_at_delay(plugin, data, options, d);
        search.fitted.push_back({d, r.stats.rss});
        const bool better = !best || r.stats.rss < best->stats.rss ||
                            (std::isnan(best->stats.rss) && !std::isnan(r.stats.rss));
        if (better) best = std::move(r);
    }
    best->delay_search = std::move(search);
    return std::move(*best);
}

}  // namespace

FitReport run_fit(const Plugin& plugin, DataSet data, const FitOptions& options) {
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
    FitReport report = options.delay.automatic ? fit_searching_delay(plugin, data, options)
                                               : fit_at_delay(plugin, std::move(data), options, options.delay.samples);
    const ProblemScale& scale = report.scale;

    if (options.validate) {
        // Same scale as the estimation data, so that the fit's parameters apply as they are.
        const DataSet other = load_data_set(*options.validate, options.columns, options.centering);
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
        report.validation = v;
    }
    outcome_for_data(report.outcome, options.form, scale, report.reasons);
    explain_numbers(report, report.reasons);
    return report;
}

}  // namespace tf1::engine
