// The output-error fit: Levenberg-Marquardt (MINPACK's lmder, in Eigen's
// port) on the plug-in's residual vector with its analytic Jacobian.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fit/output_error_model.h"

namespace tf1::engine {

struct FitSettings {
    int max_iterations = 0;  // Jacobian evaluations; 0: 100 (p + 1), as MINPACK recommends
    double tolerance = 0;    // ftol = xtol; 0: sqrt(machine epsilon)
    // Called once per iteration (iteration, RSS, residual evaluations).
    std::function<void(int, double, int)> progress;
    // The threads the passes over the Jacobian may use (the same bits for any).
    int threads = 1;
};

// Why a fit stopped.  Reports spell it with status_word.
enum class FitStatus {
    converged,
    max_iterations,   // the Jacobian evaluations allowed were spent
    max_evaluations,  // the residual evaluations allowed were spent
    non_finite,       // residuals, Jacobian, estimate or covariance not finite
    rank_deficient,   // converged, but J^T J is singular at the estimate
    improper_input,   // fewer residuals than parameters
    ftol_too_small,
    xtol_too_small,
    gtol_too_small,
    // Set after the fit, by what it is judged against:
    local_minimum,    // the RSS is above that of a point the profile over the pole found
    unstable,         // the best fit's pole is outside the unit circle (see the unstable alternative)
};

// The word of the reports and the JSON: "converged", "max_iterations", ...
const char* status_word(FitStatus status);

// Why (J^T J)^-1 is not available at the estimate.
enum class CovarianceProblem { none, jacobian_not_finite, rank_deficient, not_finite };

struct FitOutcome {
    std::vector<double> params;
    std::vector<double> residual;  // at params
    FitStatus status = FitStatus::improper_input;
    std::string message;
    bool converged = false;
    int iterations = 0;
    int residual_evaluations = 0;
    int jacobian_evaluations = 0;
    // (J^T J)^-1 at params, p by p row-major; empty when J is rank deficient
    // or not finite: covariance_failure says which, covariance_problem in words.
    std::vector<double> unscaled_covariance;
    CovarianceProblem covariance_failure = CovarianceProblem::none;
    std::string covariance_problem;
};

FitOutcome fit_least_squares(OutputErrorModel& model, std::vector<double> start, const FitSettings& settings);

}  // namespace tf1::engine
