// The scaled fit (problem_scale.h) expressed in the data's units.
#pragma once

#include "core/form.h"
#include "fit/least_squares.h"
#include "report/number_reasons.h"
#include "fit/problem_scale.h"
#include "statistics/statistics.h"

namespace tf1::engine {

// The statistics of the scaled fit in the data's units.  A number that a
// double cannot hold in those units (RSS of data of order 1e300) becomes
// NaN, with its approximate value in `reasons`; scale-free numbers (fit
// percentage, correlations, residual tests) are kept as they are.
FitStatistics statistics_for_data(const FitStatistics& scaled, Form form, const ProblemScale& scale,
                                  NumberReasons& reasons);

// The estimate and residuals in the data's units.  An estimate beyond the
// range of doubles in those units (the data's gain y/u is too large or too
// small) is not a converged fit.
void outcome_for_data(FitOutcome& outcome, Form form, const ProblemScale& scale, NumberReasons& reasons);

}  // namespace tf1::engine
