/*
 * Turns one request into fits and hands each result, or the exception that replaced it, to the
 * caller's delivery function. Everything that can fault the request as a whole comes first:
 * options, the use of standard input, the output paths and the plug-in, so that such an error
 * leaves before a fit has begun. Then exactly one of three paths runs: a joint fit, a single
 * series in memory, or the files through the ordered runner with the requested number of jobs.
 */
#include "fit/fit_run.h"

#include "fit/joint_run.h"

#include <algorithm>

#include "core/errors.h"
#include "core/ordered_runner.h"
#include "fit/plugin.h"
#include "fit/plugin_threads.h"
#include "platform/file_names.h"

namespace tf1::engine {

FitRun run_fits(const FitRequest& request, const FitDelivery& deliver) {
    FitRun run;
    run.options = read_fit_options(request.values, request.spelling);
    FitOptions& options = run.options;
    options.verbose = request.verbose;
    options.progress = request.progress;
    options.concurrent_fits = request.jobs;
    // A front that cannot set the thread count for the plug-in refuses the option here instead of
    // ignoring it.
    if (options.plugin_threads && !request.threads_refusal.empty())
        throw UsageError(request.threads_refusal, "threads");

    options.columns.reading.dash_is_standard_input = request.dash_is_standard_input;
    if (request.dash_is_standard_input) {
        auto dashes = static_cast<std::size_t>(std::count(request.files.begin(), request.files.end(), "-"));
        // The validation file counts too: fitting "-" while validating on "-" would make two reads
        // of one stream.
        if (options.validate && *options.validate == "-") ++dashes;
        if (dashes > 1)
            throw UsageError("standard input (-) can be read only once; it is named " + std::to_string(dashes) +
                             " times");
    }

    const std::filesystem::path plugin_path = request.plugin.empty() ? default_plugin_path() : request.plugin;
    // Standard input has no path an output could overwrite, so it stays out of the inputs.
    auto named_file = [&](const std::string& file) { return !(request.dash_is_standard_input && file == "-"); };
    for (const std::string& file : request.files)
        if (named_file(file)) run.inputs.push_back({"data file", file});
    if (options.validate && named_file(*options.validate))
        run.inputs.push_back({request.spelling("validate"), *options.validate});
    run.inputs.push_back({"plug-in", platform::utf8_name(plugin_path)});
    const RunOutputs outputs(request.outputs, run.inputs);

    // Before any thread runs: the plug-in's calls read TF1_THREADS.
    if (request.threads_refusal.empty()) set_plugin_threads(options.plugin_threads, request.jobs);
    const Plugin plugin(plugin_path);

    auto events = [&](const std::string& name) { return request.events ? request.events(name) : FitEvents{}; };
    if (options.joint) {
        run_joint(plugin, request, options, events, deliver, outputs);
        return run;
    }
    if (request.series) {
        const FitSeries& s = *request.series;
        std::exception_ptr error;
        std::optional<FitReport> report;
        try {
            // Built inside the try block, so a fault of the series reaches the delivery call as an
            // error with a null report.
            report.emplace(run_fit(plugin,
                                   data_set_from_series(s.name, s.u, s.y, "u", "y", options.centering,
                                                        options.initial_samples),
                                   options, events(s.name)));
        } catch (...) {
            error = std::current_exception();
        }
        deliver(0, report ? &*report : nullptr, error, outputs);
        return run;
    }
    run_in_order<FitReport>(
        request.files.size(), request.jobs,
        [&](std::size_t i) {
            try {
                return run_fit(plugin, request.files[i], options, events(request.files[i]));
            } catch (const InputError& e) {
                // An error that already names its file, such as the validation file, passes
                // unchanged; otherwise the data file is attached.
                if (!e.file().empty()) throw;
                throw InputError(e.what(), request.files[i]);
            }
        },
        [&](std::size_t i, FitReport* r, const std::exception_ptr& error) { deliver(i, r, error, outputs); });
    return run;
}

}  // namespace tf1::engine
