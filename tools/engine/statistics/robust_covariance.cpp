#include "statistics/robust_covariance.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "numerics/dense.h"

namespace tf1::engine {
namespace {

constexpr double kMaxScoreCorrelation = 0.97;

// scores[k * p + a] = r_k J_(k, a)
std::vector<double> scores_of(const std::vector<double>& jacobian, const std::vector<double>& residual, std::size_t p) {
    const std::size_t n = residual.size();
    std::vector<double> g(n * p);
    for (std::size_t a = 0; a < p; ++a)
        for (std::size_t k = 0; k < n; ++k) g[k * p + a] = residual[k] * jacobian[a * n + k];
    return g;
}

int andrews_bandwidth(const std::vector<double>& g, std::size_t n, std::size_t p) {
    if (n < 3) return 0;
    double alpha = 0;
    for (std::size_t a = 0; a < p; ++a) {
        double lagged = 0, square = 0;
        for (std::size_t k = 1; k < n; ++k) {
            lagged += g[k * p + a] * g[(k - 1) * p + a];
            square += g[(k - 1) * p + a] * g[(k - 1) * p + a];
        }
        double rho = square > 0 ? lagged / square : 0.0;
        rho = std::clamp(rho, -kMaxScoreCorrelation, kMaxScoreCorrelation);
        alpha += 4 * rho * rho / ((1 - rho) * (1 - rho) * (1 + rho) * (1 + rho));
    }
    alpha /= static_cast<double>(p);
    const double l = std::floor(1.1447 * std::cbrt(alpha * static_cast<double>(n)));
    return static_cast<int>(std::min(l, static_cast<double>(n - 1)));
}

}  // namespace

RobustCovariance robust_covariance(const std::vector<double>& jacobian, const std::vector<double>& residual, int p,
                                   const std::vector<double>& unscaled) {
    RobustCovariance out;
    const std::size_t n = residual.size(), pp = static_cast<std::size_t>(p);
    if (unscaled.empty() || jacobian.size() != n * pp || n <= pp) return out;
    const std::vector<double> g = scores_of(jacobian, residual, pp);
    out.bandwidth = andrews_bandwidth(g, n, pp);

    // S = n / (n - p) [Gamma_0 + sum_l w_l (Gamma_l + Gamma_l^T)]
    std::vector<double> s(pp * pp, 0.0);
    for (std::size_t lag = 0; lag <= static_cast<std::size_t>(out.bandwidth); ++lag) {
        const double w = 1 - static_cast<double>(lag) / (out.bandwidth + 1);
        for (std::size_t i = 0; i < pp; ++i)
            for (std::size_t j = 0; j < pp; ++j) {
                double gamma = 0;  // sum_k g_(k, i) g_(k - lag, j)
                for (std::size_t k = lag; k < n; ++k) gamma += g[k * pp + i] * g[(k - lag) * pp + j];
                if (lag == 0) s[i * pp + j] += gamma;
                else {
                    s[i * pp + j] += w * gamma;
                    s[j * pp + i] += w * gamma;
                }
            }
    }
    const double correction = static_cast<double>(n) / static_cast<double>(n - pp);
    for (double& v : s) v *= correction;

    // (J^T J)^-1 S (J^T J)^-1
    out.covariance = sandwich(unscaled, s, pp);
    for (std::size_t i = 0; i < pp; ++i) out.stderrs.push_back(std::sqrt(out.covariance[i * pp + i]));
    for (const double v : out.stderrs)
        if (!std::isfinite(v)) return RobustCovariance{};
    return out;
}

StderrAdvice stderr_advice(const FitStatistics& stats) {
    // Read the verdict here only, so that a change in what the whiteness
    // test reports (a portmanteau statistic, "cannot tell") touches one line.
    const std::optional<bool> white = stats.autocorrelation.pass;
    if (!white) return {true, "the whiteness of the residuals could not be tested"};
    if (!*white) return {true, "the residuals are not white (autocorrelation test failed)"};
    return {false, "the residuals pass the whiteness test"};
}

}  // namespace tf1::engine
