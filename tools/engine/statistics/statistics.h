// What a fit's report says about the estimate and the residuals.
#pragma once

#include <optional>
#include <vector>

#include "statistics/portmanteau.h"

namespace tf1::engine {

struct FitStatistics {
    std::size_t n = 0;
    int p = 0;
    // Linear terms estimated with the model (the operating point, a drift:
    // fit/drift_in_fit.h): they take degrees of freedom as parameters do.
    std::size_t linear_terms = 0;
    std::size_t degrees_of_freedom() const { return n - static_cast<std::size_t>(p) - linear_terms; }
    double rss = 0, mse = 0, rms = 0, fit_percent = 0;
    double fpe = 0, aic = 0, bic = 0;
    std::optional<double> aicc;        // needs n > p + 1
    std::vector<double> covariance;    // s^2 (J^T J)^-1, p by p; empty if singular
    std::vector<double> stderrs;       // sqrt of its diagonal
    std::vector<double> correlation;   // p by p
    double t_quantile = 0;             // two-sided 95% quantile of Student's t, n - p - q degrees of freedom
    CorrelationTest autocorrelation;   // whiteness of the residuals, lags 1..M
    CorrelationTest cross_correlation; // residuals against past inputs, lags 0..M-1
    CorrelationTest feedback;          // later inputs against the residuals, lags 1..M
};

// y: the observations fitted; residual: model output - y; u: the input;
// jacobian: of the residual at the estimate, n by p column-major (empty:
// none), for the independence test under coloured residuals.
FitStatistics compute_statistics(const std::vector<double>& u, const std::vector<double>& y,
                                 const std::vector<double>& residual, int p,
                                 const std::vector<double>& unscaled_covariance,
                                 const std::vector<double>& jacobian = {}, std::size_t linear_terms = 0);
// The same with the residuals' prewhitening given (autoregression(residual,
// kMaxPrewhiteningOrder), robust_covariance.h), found once for the whole
// fit, and the three residual tests on up to `threads` threads: the same
// statistics as one thread's.
FitStatistics compute_statistics(const std::vector<double>& u, const std::vector<double>& y,
                                 const std::vector<double>& residual, int p,
                                 const std::vector<double>& unscaled_covariance, const std::vector<double>& jacobian,
                                 std::size_t linear_terms, const std::vector<double>& prewhitening, int threads);

// 100 (1 - ||y - yhat|| / ||y - mean(y)||), from the residual yhat - y.
double fit_percent(const std::vector<double>& y, const std::vector<double>& residual);

}  // namespace tf1::engine
