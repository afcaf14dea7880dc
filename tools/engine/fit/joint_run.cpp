/*
 * Gathers the records in a fixed order (files, then the single series, then the joint series),
 * makes one fit of them and delivers once. A usage error leaves through the caller instead, with
 * nothing delivered; other exceptions are held until the delivery. Exactly one of report and error
 * is set by then.
 */
#include "fit/joint_run.h"

#include <exception>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "fit/fit_memory.h"
#include "fit/joint_fit.h"
#include "fit/phase_progress.h"

namespace tf1::engine {

void run_joint(const Plugin& plugin, const FitRequest& request, const FitOptions& options,
               const std::function<FitEvents(const std::string&)>& events, const FitDelivery& deliver,
               const RunOutputs& outputs) {
    const std::size_t count = request.files.size() + (request.series ? 1 : 0) + request.joint_series.size();
    check_joint_request(options, count);
    std::exception_ptr error;
    std::optional<FitReport> report;
    try {
        std::string name;
        for (const std::string& file : request.files) name += (name.empty() ? "" : " + ") + file;
        if (request.series) name += (name.empty() ? "" : " + ") + request.series->name;
        for (const FitSeries& s : request.joint_series) name += (name.empty() ? "" : " + ") + s.name;
        const FitEvents told = events(name);
        std::vector<DataSet> records;
        {
            const PhaseProgress reading(told, "reading");
            ColumnChoice columns = options.columns;
            columns.reading.bytes_per_row = bytes_per_row_read(options);
            for (const std::string& file : request.files) {
                try {
                    records.push_back(load_data_set(file, columns, options.centering, options.initial_samples));
                } catch (const InputError& e) {
                    // An error that already names its file passes unchanged; one without gets the
                    // path here, since with several files the message alone would not tell which
                    // failed.
                    if (!e.file().empty()) throw;
                    throw InputError(e.what(), file);
                }
            }
            auto add = [&](const FitSeries& s) {
                records.push_back(
                    data_set_from_series(s.name, s.u, s.y, "u", "y", options.centering, options.initial_samples));
            };
            if (request.series) add(*request.series);
            for (const FitSeries& s : request.joint_series) add(s);
            reading.step(static_cast<int>(records.size()));
        }
        report.emplace(run_joint_fit(plugin, std::move(records), options, told));
    } catch (const UsageError&) {
        // Must stay ahead of the catch-all, which would otherwise deliver a usage error as a
        // failed fit.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // Outside the try, so an exception thrown by the delivery reaches the caller and does not
    // cause a second delivery. The report is a local, so the pointer is good only during this
    // call.
    deliver(0, report ? &*report : nullptr, error, outputs);
}

}  // namespace tf1::engine
