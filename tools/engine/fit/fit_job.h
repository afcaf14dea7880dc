// One fit from file to result: load, start, fit, judge, validate, read off.
// The result is complete and in the data's units: every number a report
// shows is computed here once, and the renderers only format it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/dataset.h"
#include "fit/delay_search.h"
#include "options/fit_options.h"
#include "fit/least_squares.h"
#include "fit/number_reasons.h"
#include "fit/decimation.h"
#include "fit/fit_events.h"
#include "fit/joint_record.h"
#include "fit/operating_point.h"
#include "fit/oversampling.h"
#include "fit/scaled_problem.h"
#include "readings/model_readings.h"
#include "statistics/robust_covariance.h"
#include "statistics/statistics.h"
#include "fit/step_response.h"
#include "fit/validation.h"

namespace tf1::engine {

struct Validation {
    std::string file;
    std::size_t n = 0;
    double fit_percent = 0, rms = 0;
    // The validation data as read and the model's output and residual on it, for the report page.
    DataSet data;
    std::vector<double> model_output, residual;
    ValidationChecks checks;  // tests, band and candidates on it (fit/validation.h)
};

// What of a fit may be believed, decided once in the result: a fit that
// stopped before a minimum, or whose figures do not hold for another
// reason, keeps its estimate, but its intervals, its first-order-plus-
// dead-time equivalent and its PI settings are withheld with the reason in
// every output (null in the JSON, marked in the text, struck through on
// the page) and the exit status says so.
struct Withholding {
    bool withheld = false;
    std::string reason;
};

// Where the default start reflected an unstable pole: the fit that keeps
// it (what --unstable allow gives), when it reaches a lower RSS with a pole
// outside the unit circle.  The report is then not "converged".
struct UnstableAlternative {
    std::vector<double> params;  // in the data's units
    double rss_ratio = 0;        // its RSS over the reported fit's
    double rss = 0;              // in the data's units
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
    bool integrating = false;  // --integrating
    PiRuleChoice pi_rule;      // --pi-rule, --imc-lambda
    // The fit runs on the data divided by powers of two (scaled_problem.h);
    // everything here is in the data's units.  Numbers of the report that
    // have no finite value are explained here, by their JSON name.
    NumberReasons reasons;
    // The parameters' 95% intervals, estimate -+ t sd, and 100 |sd / estimate|
    // (NaN where undefined); empty without standard deviations.
    std::vector<Interval> intervals;
    std::vector<double> relative_stderrs;

    // Long, drifting, coloured records.  With --decimate, `data` is the
    // record as fitted (filtered and thinned) and sample_time is K Ts.
    std::optional<Decimation> decimation;
    // To add to a dead time read off the fitted model, in seconds with
    // --ts (else in samples of the record as fitted): 0 without decimation.
    double dead_time_shift = 0;
    RobustCovariance robust;  // HAC (Newey-West) covariance of the estimate
    // Both covariances in the fit's units with each parameter's exponent:
    // what the readings' uncertainties are propagated from.
    Covariances covariances_in_fit_units;
    FittedTerms terms;        // the linear terms estimated with the model, as fitted
    std::optional<OperatingPoint> operating_point;  // none with --center none or --detrend linear
    std::optional<DriftTerms> drift;                 // with --detrend linear
    std::vector<double> robust_ratios;  // robust / classical standard deviation per parameter (NaN: none)
    StderrAdvice stderr_advice;  // which standard deviations to believe
    // Pole, DC gain, time constant, the dead-time equivalent (its theta
    // with dead_time_shift added) and PI settings, classical and robust.
    ModelReadings readings;
    // For the report page: the estimate's step response with its 95% band,
    // and the residual correlations per lag that the residual tests weigh
    // (autocorrelation from lag 1, with the delayed input from lag 0).
    StepResponse step;
    std::vector<double> autocorrelations, cross_correlations;
    // A record sampled far faster than the fitted model needs (not decimated).
    std::optional<OversamplingHint> oversampling;
    Withholding withholding;
    std::optional<UnstableAlternative> unstable_alternative;
    // What the tests and the data say against reading the model, its
    // equivalent and its PI settings at face value (each a sentence).
    std::vector<std::string> caveats;
    // What the fit warned of, as it was passed to FitEvents::warning.
    std::vector<FitWarning> warnings;
    // --joint: the records fitted together (fit/joint_fit.h), whose series
    // `data`, `model_output` and the residual hold one after another.
    std::vector<JointRecord> joint;
};

// Fits a data set; throws InputError for bad input.  Progress and warnings
// go to `events` as the fit runs.
FitReport run_fit(const Plugin& plugin, DataSet data, const FitOptions& options, const FitEvents& events = {});

// The parts every fit ends with, once its estimate and statistics are in
// the report: the numbers explained, the readings, what may be believed and
// the caveats.
void finish_report(const Plugin& plugin, FitReport& report);

// Throws InputError when the record is too short for the form (and a given delay).
void check_fit_length(const DataSet& data, const FitOptions& options);

// Reads the file with the options' columns and centring, then fits it.
FitReport run_fit(const Plugin& plugin, const std::string& path, const FitOptions& options,
                  const FitEvents& events = {});

}  // namespace tf1::engine
