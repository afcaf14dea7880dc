// A fit's results from the fit's units (the data divided by powers of two,
// numerics/problem_scale.h) to the data's: what ScaledProblem returns, and
// what a joint fit (fit/joint_fit.h) converts the same way.
#pragma once

#include "core/form.h"
#include "fit/least_squares.h"
#include "fit/number_reasons.h"
#include "numerics/problem_scale.h"
#include "statistics/robust_covariance.h"
#include "statistics/statistics.h"

namespace tf1::engine {

// The statistics in the data's units: a number a double cannot hold there
// is NaN with its reason.
FitStatistics statistics_for_data(const FitStatistics& scaled, Form form, const ProblemScale& scale,
                                  NumberReasons& reasons);
// The robust covariance in the data's units (NaN where a double cannot hold an entry).
RobustCovariance robust_for_data(RobustCovariance r, Form form, const ProblemScale& scale);
// The estimate and residual in the data's units; an estimate beyond doubles
// there is not a converged fit.
void outcome_for_data(FitOutcome& outcome, Form form, const ProblemScale& scale, NumberReasons& reasons);

}  // namespace tf1::engine
