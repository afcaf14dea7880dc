// Portmanteau tests of a fit's residuals: are they white, and are they
// independent of past inputs?  Each test sums the squared correlations over
// M lags into one statistic that is chi-square with M degrees of freedom
// when the model is right, so that the verdict holds at its stated level
// (holding each of M lags to its own band would fail far more often).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tf1::engine {

// The level of the verdicts: a test fails when its p-value is below it.
inline constexpr double kTestLevel = 0.01;

struct CorrelationTest {
    int first_lag = 0;  // lags first_lag .. first_lag + lags - 1
    int lags = 0;       // M
    std::optional<double> statistic;  // absent when the test cannot be computed
    int dof = 0;                      // M for whiteness, M - p for independence
    std::optional<double> p_value;
    std::optional<bool> pass;  // p_value >= kTestLevel; absent when not computed
    std::string reason;        // why not computed, when pass is absent
    // For the picture: the largest |normalized correlation| over the lags,
    // absent when the correlations themselves cannot be computed, and the
    // 99% band 2.58 / sqrt(n) that each lag of white residuals keeps to.
    std::optional<double> max_abs;
    double bound = 0;
    // The independence test's prewhitening: phi_1 .. phi_q of the
    // residuals' autoregression taken out of both series (empty: none).
    std::vector<double> prewhitening;
};

// The number of lags M for n samples: 25, fewer for short records
// (M = min(25, floor(n / 4))), so that every lag has at least 3n/4 products.
int portmanteau_lags(std::size_t n);

// Whiteness: the Ljung-Box statistic Q = n (n + 2) sum_{k=1..M} r_k^2 / (n - k),
// r_k the residuals' normalized autocorrelation at lag k, against chi-square(M).
CorrelationTest whiteness_test(const std::vector<double>& residual);

// Independence from past inputs: S = n r' R^-1 r, r the normalized
// cross-correlation of the residuals with u at lags 0..M-1 (residual after
// input) and R the M by M Toeplitz matrix of u's normalized autocorrelation,
// against chi-square(M - p).  R^-1 weighs the lags by what the input makes
// of them, so the test holds for inputs that are not white too.  The p
// parameters fitted to the data make the residuals orthogonal to p
// combinations of past inputs, which takes p degrees of freedom from S
// (with M it would fail far less often than its stated level).
CorrelationTest input_independence_test(const std::vector<double>& residual, const std::vector<double>& u,
                                        int fitted_parameters);

// x through the inverse of the autoregression phi: w_k = x_k - sum_j phi_j
// x_(k-j) for k = q .. n-1 (the first q samples, which lack a past, left out).
std::vector<double> prewhitened(const std::vector<double>& x, const std::vector<double>& phi);

// The independence test on the residuals and the input both prewhitened
// by the residuals' own autoregression `phi`.  Coloured noise makes the
// cross-correlations of a correct model's residuals with a coloured input
// wander far more than n^(-1/2): the plain test then fails a correct model
// far above its level.  The same filter on both series leaves the input
// independent of the now white residuals.  The estimate was fitted to the
// unfiltered residuals, so the filtered ones are not orthogonal to the
// filtered Jacobian and its error would show as cross-correlation: the
// filtered residuals are first regressed on the filtered Jacobian's columns
// (jacobian: n by p column-major; empty: not done) and the test run on what
// is left, which restores the p degrees of freedom the test takes off.
CorrelationTest prewhitened_independence_test(const std::vector<double>& residual, const std::vector<double>& u,
                                              int fitted_parameters, const std::vector<double>& phi,
                                              const std::vector<double>& jacobian);

// Feedback in the data: do past residuals predict the input?  In an open
// loop the input is independent of the noise at every lag; under feedback
// the controller answers the noise, so u_k correlates with e_(k-j), j >= 1,
// and an output-error fit of such data is biased.  S = n r' R^-1 r, r the
// normalized cross-correlation of u with the residuals j = 1..M samples
// earlier and R the Toeplitz matrix of the input's autocorrelation (how
// those cross-correlations covary when the residuals are white), both
// series prewhitened by the residuals' autoregression `phi`, against
// chi-square(M).  (Lag 0 is the independence test's.)
CorrelationTest feedback_test(const std::vector<double>& residual, const std::vector<double>& u,
                              const std::vector<double>& phi);

}  // namespace tf1::engine
