// Standard deviations that hold when the residuals are coloured: the
// sandwich (J^T J)^-1 S (J^T J)^-1 with a Newey-West estimate S of the
// long-run covariance of the scores g_k = r_k J_k (residual-weighted rows of
// the Jacobian), Bartlett weights 1 - l / (L + 1) up to the bandwidth L.
#pragma once

#include <string>
#include <vector>

#include "statistics/statistics.h"

namespace tf1::engine {

struct RobustCovariance {
    std::vector<double> covariance;  // p by p; empty when (J^T J)^-1 is not available
    std::vector<double> stderrs;     // sqrt of its diagonal
    int bandwidth = 0;               // L, in samples
};

// The bandwidth rule, for reports.
inline constexpr const char* kBandwidthRule =
    "Andrews' AR(1) plug-in for the Bartlett kernel: L = floor(1.1447 (alpha n)^(1/3)), alpha the mean over the "
    "parameters of 4 rho^2 / ((1 - rho)^2 (1 + rho)^2), rho the lag-1 autocorrelation of each score (at most 0.97)";

// jacobian: column-major, n rows, p columns (as the plug-in writes it);
// residual: n values; unscaled: (J^T J)^-1, p by p.  The long-run covariance
// carries the factor n / (n - p), so that with white residuals and L = 0 the
// result matches the classical s^2 (J^T J)^-1 in expectation.
RobustCovariance robust_covariance(const std::vector<double>& jacobian, const std::vector<double>& residual, int p,
                                   const std::vector<double>& unscaled);

// Which standard deviations a report tells the reader to believe.
struct StderrAdvice {
    bool robust = false;
    std::string reason;
};

// The one place that reads the whiteness verdict: robust when the residual
// autocorrelation test fails (or cannot tell), classical when it passes.
StderrAdvice stderr_advice(const FitStatistics& stats);

}  // namespace tf1::engine
