#include "fit_job.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>

#include "csv_table.h"
#include "data_units.h"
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

FitReport run_fit(const Plugin& plugin, DataSet data, const FitOptions& options) {
    FitReport report;
    report.form = options.form;
    report.sample_time = options.sample_time;
    report.data = std::move(data);
    const std::string& path = report.data.file;
    const int p = parameter_count(options.form);
    if (report.data.u.size() <= static_cast<std::size_t>(p))
        throw InputError(path + ": too few samples: n = " + std::to_string(report.data.u.size()) + ", the " +
                         (p == 2 ? "two" : "three") + "-parameter form needs more than " + std::to_string(p));

    report.scale = choose_scale(report.data.u, report.data.y);
    const ProblemScale& scale = report.scale;
    DataSet scaled = report.data;
    scaled.u = scaled_down(scaled.u, scale.u_exponent);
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

    if (options.validate) {
        // Same scale as the estimation data, so that the fit's parameters apply as they are.
        const DataSet other = load_data_set(*options.validate, options.columns, options.centering);
        const std::vector<double> ou = scaled_down(other.u, scale.u_exponent), oy = scaled_down(other.y, scale.y_exponent);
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
