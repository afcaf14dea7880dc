#include "fit_job.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>

#include "csv_table.h"
#include "fit_cost.h"
#include "initial_estimate.h"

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

// The HAC covariance at the estimate, from a fresh Jacobian.
RobustCovariance robust_covariance_at(ModelEvaluator& model, const FitOutcome& outcome) {
    if (outcome.unscaled_covariance.empty()) return {};
    std::vector<double> j(model.size() * outcome.params.size());
    model.jacobian(outcome.params.data(), j.data());
    return robust_covariance(j, outcome.residual, static_cast<int>(outcome.params.size()), outcome.unscaled_covariance);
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
    decimate_record(report, options);
    const std::string& path = report.data.file;
    const int p = parameter_count(options.form);
    if (report.data.u.size() <= static_cast<std::size_t>(p))
        throw InputError(path + ": too few samples: n = " + std::to_string(report.data.u.size()) + ", the " +
                         (p == 2 ? "two" : "three") + "-parameter form needs more than " + std::to_string(p));

    ModelEvaluator model(plugin, options.form, report.data.u, report.data.y);
    const std::optional<std::string> warning =
        long_fit_warning(measure_fit_cost(plugin, model, report.data), report.data, options.form);
    if (warning) std::fprintf(stderr, "tf1: %s\n", warning->c_str());
    if (options.init) {
        report.initial = *options.init;
        report.start_how = "given (--init)";
    } else {
        const StartingPoint start = automatic_start(model, report.data);
        report.initial = start.params;
        report.start_how = start.how;
    }

    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    settings.progress = progress_printer(path, options, warning.has_value());
    report.outcome = fit_least_squares(model, report.initial, settings);
    report.stats = compute_statistics(report.data.u, report.data.y, report.outcome.residual, p,
                                      report.outcome.unscaled_covariance);
    report.robust = robust_covariance_at(model, report.outcome);
    report.model_output = model.simulate(report.outcome.params.data());

    if (options.validate) {
        DataSet other = load_data_set(*options.validate, options.columns, options.centering);
        if (report.decimation) {  // the model holds at the coarse sample time
            Decimation same;
            other = decimate(other, report.decimation->factor, 1, same);
        }
        ModelEvaluator check(plugin, options.form, other.u, other.y);
        std::vector<double> r(other.u.size());
        check.residual(report.outcome.params.data(), r.data());
        Validation v;
        v.file = other.file;
        v.n = other.u.size();
        v.fit_percent = fit_percent(other.y, r);
        double rss = 0;
        for (const double x : r) rss += x * x;
        v.rms = std::sqrt(rss / static_cast<double>(v.n));
        report.validation = v;
    }
    return report;
}

}  // namespace tf1::engine
