// One fit from file to report: load, start, fit, judge, validate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/dataset.h"
#include "fit/delay_search.h"
#include "options/fit_options.h"
#include "fit/least_squares.h"
#include "report/number_reasons.h"
#include "fit/problem_scale.h"
#include "fit/decimation.h"
#include "statistics/robust_covariance.h"
#include "statistics/statistics.h"
#include "readings/step_response.h"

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
    // The input delay in samples (the model's input is data.u that much
    // later), how it was searched, and the PI settings' tau_c if given.
    std::size_t delay = 0;
    std::optional<DelaySearch> delay_search;
    std::optional<double> tau_c;
    // The fit runs on the data divided by powers of two (problem_scale.h);
    // everything above is in the data's units.  Numbers of the report that
    // have no finite value are explained here, by their JSON name.
    ProblemScale scale;
    NumberReasons reasons;

    // Long, drifting, coloured records.  With --decimate, `data` is the
    // record as fitted (filtered and thinned) and sample_time is K Ts.
    std::optional<Decimation> decimation;
    // To add to a dead time read off the fitted model, in seconds with
    // --ts (else in samples of the record as fitted): 0 without decimation.
    double dead_time_shift = 0;
    RobustCovariance robust;  // HAC (Newey-West) covariance of the estimate
    // For the report page: the estimate's step response with its 95% band.
    StepResponse step;
};

// Fits a data set; throws InputError for bad input.
FitReport run_fit(const Plugin& plugin, DataSet data, const FitOptions& options);

// Reads the file with the options' columns and centring, then fits it.
FitReport run_fit(const Plugin& plugin, const std::string& path, const FitOptions& options);

}  // namespace tf1::engine
