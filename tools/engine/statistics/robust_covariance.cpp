#include "statistics/robust_covariance.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "numerics/dense.h"

namespace tf1::engine {

double lag_one_correlation(const std::vector<double>& x) {
    double lagged = 0, square = 0;
    for (std::size_t k = 1; k < x.size(); ++k) {
        lagged += x[k] * x[k - 1];
        square += x[k - 1] * x[k - 1];
    }
    const double rho = square > 0 ? lagged / square : 0.0;
    return std::clamp(rho, -kMaxCorrelation, kMaxCorrelation);
}

int andrews_bandwidth(const std::vector<double>& scores, std::size_t n, std::size_t p) {
    if (n < 3 || p == 0) return 0;
    double alpha = 0;
    std::vector<double> column(n);
    for (std::size_t a = 0; a < p; ++a) {
        for (std::size_t k = 0; k < n; ++k) column[k] = scores[k * p + a];
        const double rho = lag_one_correlation(column);
        alpha += 4 * rho * rho / ((1 - rho) * (1 - rho) * (1 + rho) * (1 + rho));
    }
    alpha /= static_cast<double>(p);
    const double l = std::floor(1.1447 * std::cbrt(alpha * static_cast<double>(n)));
    return static_cast<int>(std::min(l, static_cast<double>(n - 1)));
}

std::vector<double> newey_west(const std::vector<double>& scores, std::size_t n, std::size_t p, int bandwidth) {
    std::vector<double> s(p * p, 0.0);
    const std::size_t last = std::min(static_cast<std::size_t>(std::max(bandwidth, 0)), n == 0 ? 0 : n - 1);
    for (std::size_t lag = 0; lag <= last; ++lag) {
        const double w = 1 - static_cast<double>(lag) / (bandwidth + 1);
        // The upper triangle of Gamma_l + Gamma_l^T (Gamma_0 once), mirrored
        // below: symmetric in every bit.
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = i; j < p; ++j) {
                double ij = 0, ji = 0;  // Gamma_l(i, j) = sum_k h_(k, i) h_(k - l, j), and (j, i)
                for (std::size_t k = lag; k < n; ++k) {
                    ij += scores[k * p + i] * scores[(k - lag) * p + j];
                    ji += scores[k * p + j] * scores[(k - lag) * p + i];
                }
                s[i * p + j] += lag == 0 ? ij : w * (ij + ji);
            }
    }
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < i; ++j) s[i * p + j] = s[j * p + i];
    return s;
}

RobustCovariance robust_covariance(const std::vector<double>& jacobian, const std::vector<double>& residual, int p,
                                   const std::vector<double>& unscaled) {
    RobustCovariance out;
    const std::size_t n = residual.size(), pp = static_cast<std::size_t>(p);
    if (unscaled.empty() || jacobian.size() != n * pp || n <= pp || unscaled.size() != pp * pp) return out;

    // Prewhitening by an AR(1) on the residuals: w_0 = r_0, w_k = r_k - rho
    // r_(k-1), and the Jacobian recoloured backwards, Jw_k = J_k + rho
    // Jw_(k+1), so that sum_k Jw_k w_k = sum_k J_k r_k for every rho.
    const double rho = lag_one_correlation(residual);
    out.prewhitening = rho;
    std::vector<double> scores(n * pp);  // row-major: scores[k * p + a] = w_k Jw_(k, a)
    std::vector<double> recoloured(pp, 0.0);
    for (std::size_t k = n; k-- > 0;) {
        const double w = k == 0 ? residual[0] : residual[k] - rho * residual[k - 1];
        for (std::size_t a = 0; a < pp; ++a) {
            recoloured[a] = jacobian[a * n + k] + rho * recoloured[a];
            scores[k * pp + a] = w * recoloured[a];
        }
    }
    out.bandwidth = andrews_bandwidth(scores, n, pp);
    std::vector<double> s = newey_west(scores, n, pp, out.bandwidth);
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
