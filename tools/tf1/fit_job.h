// One fit from file to report: load, start, fit, judge, validate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "least_squares.h"
#include "statistics.h"

namespace tf1::tool {

struct FitOptions {
    Form form = Form::three_parameter;
    ColumnChoice columns;
    Centering centering = Centering::none;
    std::optional<std::vector<double>> init;
    std::optional<double> sample_time;
    int max_iterations = 0;
    double tolerance = 0;
    std::optional<std::string> validate;
    bool verbose = false;   // a progress line per iteration on stderr
    bool progress = false;  // progress lines once a fit has run for a while
};

struct Validation {
    std::string file;
    std::size_t n = 0;
    double fit_percent = 0, rms = 0;
};

struct FitReport {
    DataSet data;
    Form form = Form::three_parameter;
    std::vector<double> initial;
    std::string start_how;
    FitOutcome outcome;
    FitStatistics stats;
    std::vector<double> model_output;
    std::optional<double> sample_time;
    std::optional<Validation> validation;
};

// Throws InputError for bad input; the plug-in must already be loaded.
FitReport run_fit(const Plugin& plugin, const std::string& path, const FitOptions& options);

}  // namespace tf1::tool
