// One run of the engine, the same for every front: a request (data files or
// one series in memory, the options as the front got them, the callbacks,
// the files the front will write) in, one result per data set out.  The
// command, the C interface (and through it Python) and the page each only
// parse their own input into a request and show what comes back.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fit/fit_events.h"
#include "fit/fit_job.h"
#include "io/output_paths.h"
#include "options/fit_options.h"

namespace tf1::engine {

// Samples handed over in memory, and the data set's name in the report.
struct FitSeries {
    std::string name = "data";
    std::vector<double> u, y;
};

struct FitRequest {
    std::vector<std::string> files;   // data files, fitted in this order; or
    std::optional<FitSeries> series;  // one series (then `files` is empty)
    // With the joint option, further series fitted together with the files
    // and `series` (fit/joint_run.h): the files first, then the series.
    std::vector<FitSeries> joint_series;
    OptionValues values;              // option name (no dashes) -> text, as given
    OptionSpelling spelling;          // how the front spells options in messages
    std::filesystem::path plugin;     // the plug-in; empty: the one beside the program
    // What the front will write as each fit is done: checked against each
    // other and every input before any fit, and again at the write
    // (RunOutputs::write, handed to `deliver`).
    std::vector<RunFile> outputs;
    // "-" names standard input, which can be read once (the command); else
    // it is a file of that name.
    bool dash_is_standard_input = false;
    int jobs = 1;  // fits at once (the command's -j)
    // The plug-in reads TF1_THREADS at each call.  A front that may set it
    // (a process before its threads start) leaves this empty; one that may
    // not (a library, the page's single thread) refuses the threads option
    // with this message.
    std::string threads_refusal;
    bool verbose = false, progress = false;
    // The events of the fit of data set `name` (the file, or the series's
    // name); none when empty.
    std::function<FitEvents(const std::string& name)> events;
};

// What the run read, for the fronts that write files after it.
struct FitRun {
    FitOptions options;
    std::vector<RunFile> inputs;  // every file the fits read: never to be written over
};

// Called in the order of the data sets, once each fit is done: exactly one
// of `report` (the caller may take it) and `error` is set.  `outputs` holds
// the request's outputs with their folders open since the check: the one way
// to write them.
using FitDelivery = std::function<void(std::size_t index, FitReport* report, const std::exception_ptr& error,
                                       const RunOutputs& outputs)>;

// Reads and checks the options (UsageError naming the option), checks the
// outputs against the inputs, loads the plug-in (PluginError), then fits each
// data set and hands its result to `deliver`.  Throws before any fit for a
// fault of the request; a data set's own fault goes to `deliver`.
FitRun run_fits(const FitRequest& request, const FitDelivery& deliver);

}  // namespace tf1::engine
