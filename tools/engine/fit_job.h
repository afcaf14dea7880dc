// One fit from file to report: load, start, fit, judge, validate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "fit_options.h"
#include "least_squares.h"
#include "statistics.h"
#include "step_response.h"

namespace tf1::engine {

struct Validation {
    std::string file;
    std::size_t n = 0;
    double fit_percent = 0, rms = 0;
    // The validation data as read and the model's output and residual on it, for the report page.
    DataSet data;
    std::vector<double> model_output, residual;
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
    // For the report page: the estimate's step response with its 95% band.
    StepResponse step;
};

// Fits a data set; throws InputError for bad input.
FitReport run_fit(const Plugin& plugin, DataSet data, const FitOptions& options);

// Reads the file with the options' columns and centring, then fits it.
FitReport run_fit(const Plugin& plugin, const std::string& path, const FitOptions& options);

}  // namespace tf1::engine
