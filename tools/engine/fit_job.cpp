/*
 * Turns a data set into a finished fit report in one pass, each stage reading what the earlier
 * ones stored in the report. The overload taking a path only loads the file and hands the data to
 * the other, which picks a start, runs the least-squares fit, derives statistics and then the step
 * response. A second record, if given, is run through the fitted parameters without refitting.
 */
#include "fit_job.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>

#include "csv_table.h"
#include "initial_estimate.h"

namespace tf1::engine {
namespace {

// Prints a progress line per iteration when asked, or on a terminal once
// the fit has run for more than two seconds.
std::function<void(int, double, int)> progress_printer(const std::string& file, const FitOptions& options) {
    // With neither flag set the result is an empty function, so the fit gets no callback.
    if (!options.verbose && !options.progress) return {};
    // The clock starts when the callback is made, after the starting point has been found, so the
    // two seconds cover the fit alone.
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
    // Refers to the name inside the report, since the parameter has been moved from by now.
    const std::string& path = report.data.file;
    const int p = parameter_count(options.form);
    // At least one degree of freedom must remain: with three parameters, 3 samples are refused and
    // 4 accepted.
    if (report.data.u.size() <= static_cast<std::size_t>(p))
        throw InputError(path + ": too few samples: n = " + std::to_string(report.data.u.size()) + ", the " +
                         (p == 2 ? "two" : "three") + "-parameter form needs more than " + std::to_string(p));

    ModelEvaluator model(plugin, options.form, report.data.u, report.data.y);
    if (options.init) {
        report.initial = *options.init;
        report.start_how = "given (--init)";
    } else {
        // A singular start problem does not throw; it yields zeros, and start_how says so.
        const StartingPoint start = automatic_start(model, report.data);
        report.initial = start.params;
        report.start_how = start.how;
    }

    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    settings.progress = progress_printer(path, options);
    report.outcome = fit_least_squares(model, report.initial, settings);
    report.stats = compute_statistics(report.data.u, report.data.y, report.outcome.residual, p,
                                      report.outcome.unscaled_covariance);
    report.model_output = model.simulate(report.outcome.params.data());
    // Must follow compute_statistics, whose covariance and t quantile set the band's width.
    report.step = step_response(plugin, options.form, report.outcome.params, report.stats.covariance,
                                report.stats.t_quantile, step_response_length(report.outcome.params));

    if (options.validate) {
        const DataSet other = load_data_set(*options.validate, options.columns, options.centering);
        ModelEvaluator check(plugin, options.form, other.u, other.y);
        std::vector<double> r(other.u.size());
        check.residual(report.outcome.params.data(), r.data());
        Validation v;
        v.file = other.file;
        v.n = other.u.size();
        v.fit_percent = fit_percent(other.y, r);
        double rss = 0;
        for (const double x : r) rss += x * x;
        // Divides by n, not by degrees of freedom, as no parameter is estimated on this record:
        // residuals 3 and 4 give sqrt(25 / 2), about 3.54.
        v.rms = std::sqrt(rss / static_cast<double>(v.n));
        v.model_output = check.simulate(report.outcome.params.data());
        // Moved only after fit_percent and the sum of squares have read it.
        v.residual = std::move(r);
        v.data = other;
        report.validation = v;
    }
    return report;
}

}  // namespace tf1::engine
