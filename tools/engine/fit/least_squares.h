// The output-error fit: Levenberg-Marquardt (MINPACK's lmder) on the
// plug-in's residual vector with its analytic Jacobian.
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
};

struct FitOutcome {
    std::vector<double> params;
    std::vector<double> residual;  // at params
    std::string status;            // "converged" or why the fit stopped
    std::string message;
    bool converged = false;
    int iterations = 0;
    int residual_evaluations = 0;
    int jacobian_evaluations = 0;
    // (J^T J)^-1 at params, p by p row-major; empty when J is rank deficient
    // or not finite, with the reason in covariance_problem.
    std::vector<double> unscaled_covariance;
    std::string covariance_problem;
};

FitOutcome fit_least_squares(OutputErrorModel& model, std::vector<double> start, const FitSettings& settings);

}  // namespace tf1::engine
