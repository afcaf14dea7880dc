// What a second record says of a fitted model, the model held fixed: the
// residual tests on it, the model's response to its input with a 95% band
// from the estimate's uncertainty, and the candidate delays and both forms
// ranked by their residual sum of squares on it.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/form.h"
#include "fit/plugin.h"
#include "statistics/portmanteau.h"

namespace tf1::engine {

struct FitReport;
struct FitOptions;
class ScaledProblem;

// One candidate model of the table: a form at a delay, its RSS on the
// record fitted and on the validation record (the data's units; NaN where
// not finite or not computed).  The chosen one is the reported fit; the
// others are the fits on the difference equation the delay screen made.
struct ValidationCandidate {
    Form form = Form::three_parameter;
    std::size_t delay = 0;
    double estimation_rss = std::numeric_limits<double>::quiet_NaN();
    double validation_rss = std::numeric_limits<double>::quiet_NaN();
    bool converged = false;
    bool chosen = false;
};

struct ValidationChecks {
    // The levels fitted on the validation record with the model held fixed
    // (its own operating point, as the fit's record had), in the data's
    // units, and a sentence that says which they are.
    std::string levels_how;
    std::optional<double> y_level, u_level, y_slope;
    // Whiteness and independence from past inputs of the validation
    // residuals.  Both allow for the estimate's error, which the held model
    // carries into every validation residual: whiteness on the residuals
    // less their projection on the model's Jacobian there, independence
    // through the estimate's covariance (statistics/held_model_test.h).
    CorrelationTest whiteness, independence;
    // The model's output on the validation input with its 95% band,
    // +-t sd from the estimate's classical covariance (empty with a reason
    // when there is none or the estimate is withheld).
    std::vector<double> band_lower, band_upper;
    double band_widest = 0;
    std::string band_reason;
    // The band widened by the residual noise, +-t sqrt(sd^2 + s^2) about
    // the model output (its half-width per sample; NaN where y is missing),
    // and the share of the measured samples inside it: near 95% when the
    // model holds.
    std::vector<double> prediction_half_width;
    std::optional<double> inside_prediction_band;
    // The candidates ranked by validation RSS (lowest first), and how they were made.
    std::vector<ValidationCandidate> candidates;
    std::string candidates_how;
    std::optional<bool> chosen_is_best;  // the chosen candidate has the lowest validation RSS
    std::string candidates_reason;       // why not, when no candidate's validation RSS could be had
    // n ln(RSS of the chosen / lowest RSS) on the validation record: how
    // far the chosen model is behind (no verdict: on a correct model of a
    // step test it exceeds chi-square(1)'s 3.84 in 23% of the records,
    // the candidates being many and their fits near-equivalent).
    std::optional<double> chosen_log_ratio;
};

// The checks of report.validation (its data as the fit's record was
// prepared, its residual from the reported estimate); call once the report
// has its statistics and withholding.
ValidationChecks check_on_validation(const Plugin& plugin, const ScaledProblem& problem, const FitReport& report,
                                     const FitOptions& options);

}  // namespace tf1::engine
