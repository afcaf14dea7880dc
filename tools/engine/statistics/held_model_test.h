// The independence test of residuals from a model fitted to another record.
// On the record it was fitted to, an estimate's residuals are orthogonal to
// p combinations of past inputs (which take p degrees of freedom from the
// test); on a new record nothing is fitted, but the estimate's own error
// delta moves every residual by A delta (A the residual's Jacobian there),
// which correlates with past inputs as a wrong model would.  With the
// estimate's covariance Sigma the cross-correlations r then have covariance
// R / n + G Sigma G^T, G the cross-correlations of A's columns with the
// input, and S = r^T (R / n + G Sigma G^T)^-1 r is chi-square(M): the test
// holds its level whatever the ratio of the two records' lengths.
#pragma once

#include <cstddef>
#include <vector>

#include "statistics/portmanteau.h"

namespace tf1::engine {

// residual: model output - y on the new record; u: the input as the model
// sees it (delayed); phi: an autoregression both are prewhitened by (empty:
// none); jacobian: of the residual, n by p column-major; covariance: the
// estimate's, p by p row-major, in the units of the jacobian's parameters
// (empty: the estimate taken as exact).
CorrelationTest held_model_independence_test(const std::vector<double>& residual, const std::vector<double>& u,
                                             const std::vector<double>& phi, const std::vector<double>& jacobian,
                                             const std::vector<double>& covariance);

}  // namespace tf1::engine
