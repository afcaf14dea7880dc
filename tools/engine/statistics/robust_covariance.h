// Standard deviations that hold when the residuals are coloured: the
// sandwich (J^T J)^-1 S (J^T J)^-1 with a Newey-West estimate S of the
// long-run covariance of the scores, after prewhitening by an
// autoregression fitted to the residuals.  A step test's scores are few
// long stretches of nearly constant Jacobian rows times the noise; a lag
// window on them sums to nearly nothing (the scores add up to zero at the
// estimate), so the noise's persistence is taken out first and put back
// through the Jacobian:
//   w_k = r_k - sum_j phi_j r_(k-j)              (whitened residuals)
//   Jw_k = J_k + sum_j phi_j Jw_(k+j)            (recoloured rows)
//   h_k = w_k Jw_k,   sum_k h_k = sum_k r_k J_k exactly,
// (r before the record and Jw after it zero), and S the Bartlett-weighted
// sum of the autocovariances of h up to the bandwidth L.  With AR(q) noise
// of an order the BIC finds this is J^T Sigma J in expectation for any shape
// of J; with white residuals the order is 0 and it is the plain Newey-West
// estimate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "statistics/statistics.h"

namespace tf1::engine {

struct RobustCovariance {
    std::vector<double> covariance;  // p by p, symmetric in every bit; empty when (J^T J)^-1 is not available
    std::vector<double> stderrs;     // sqrt of its diagonal
    int bandwidth = 0;               // L, in samples
    std::vector<double> prewhitening;  // phi_1 .. phi_q of the autoregression taken out of the residuals
};

// |rho| at most this, for the prewhitening's reflection coefficients and
// for the bandwidth rule.
inline constexpr double kMaxCorrelation = 0.97;
// The prewhitening's autoregression has at most this order.
inline constexpr std::size_t kMaxPrewhiteningOrder = 4;

// The bandwidth rule, for reports.
inline constexpr const char* kBandwidthRule =
    "prewhitening of the residuals by an autoregression (Yule-Walker, order 0 to 4 by BIC, reflection coefficients "
    "at most 0.97), then Andrews' AR(1) plug-in for the Bartlett kernel on the prewhitened scores: L = floor(1.1447 "
    "(alpha n)^(1/3)), alpha the mean over the parameters of 4 rho^2 / ((1 - rho)^2 (1 + rho)^2), rho the lag-1 "
    "autocorrelation of each score (at most 0.97)";

// jacobian: column-major, n rows, p columns (as the plug-in writes it);
// residual: n values; unscaled: (J^T J)^-1, p by p.  The long-run covariance
// carries the factor n / (n - p), so that with white residuals and L = 0 the
// result matches the classical s^2 (J^T J)^-1 in expectation.
RobustCovariance robust_covariance(const std::vector<double>& jacobian, const std::vector<double>& residual, int p,
                                   const std::vector<double>& unscaled);
// The same with the prewhitening given: autoregression(residual,
// kMaxPrewhiteningOrder), found once for the several Jacobians of one fit.
RobustCovariance robust_covariance(const std::vector<double>& jacobian, const std::vector<double>& residual, int p,
                                   const std::vector<double>& unscaled, const std::vector<double>& prewhitening);

// The pieces, for tests.  The autoregression x_k = sum_j phi_j x_(k-j) +
// w_k of least BIC (n ln E_m + m ln n, E_m its innovation variance) among
// the orders 0 .. max_order, by Yule-Walker (Levinson-Durbin on the
// autocovariances (1/n) sum x_k x_(k-j)), each reflection coefficient
// clamped to +-kMaxCorrelation; empty for order 0.
std::vector<double> autoregression(const std::vector<double>& x, std::size_t max_order);
// sum x_k x_(k-1) / sum x_(k-1)^2, clamped to
// +-kMaxCorrelation (0 for fewer than two samples or all zeros).
double lag_one_correlation(const std::vector<double>& x);
// scores: row-major, n rows of p.  Andrews' rule above.
int andrews_bandwidth(const std::vector<double>& scores, std::size_t n, std::size_t p);
// Gamma_0 + sum_(l=1..L) (1 - l / (L + 1)) (Gamma_l + Gamma_l^T), Gamma_l =
// sum_k h_k h_(k-l)^T; row-major p by p, symmetric in every bit.
std::vector<double> newey_west(const std::vector<double>& scores, std::size_t n, std::size_t p, int bandwidth);

// Which standard deviations a report tells the reader to believe.
struct StderrAdvice {
    bool robust = false;
    std::string reason;
};

// The one place that reads the whiteness verdict: robust when the residual
// autocorrelation test fails (or cannot tell), classical when it passes.
StderrAdvice stderr_advice(const FitStatistics& stats);

}  // namespace tf1::engine
