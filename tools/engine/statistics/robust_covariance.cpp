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

std::vector<double> autoregression(const std::vector<double>& x, std::size_t max_order) {
    const std::size_t n = x.size();
    const std::size_t top = std::min(max_order, n > 1 ? n - 1 : 0);
    std::vector<double> c(top + 1, 0.0);  // c_j = (1/n) sum_k x_k x_(k-j)
    for (std::size_t j = 0; j <= top; ++j) {
        for (std::size_t k = j; k < n; ++k) c[j] += x[k] * x[k - j];
        c[j] /= static_cast<double>(n);
    }
    std::vector<double> best, phi;
    if (top == 0 || !(c[0] > 0) || !std::isfinite(c[0])) return best;
    // Levinson-Durbin: the order-m coefficients from the order m - 1 ones,
    // each reflection coefficient at most kMaxCorrelation in size (which
    // keeps the filter stable); the order of least BIC, n ln E_m + m ln n.
    double error = c[0];
    double least = static_cast<double>(n) * std::log(error);
    for (std::size_t m = 1; m <= top; ++m) {
        double num = c[m];
        for (std::size_t j = 1; j < m; ++j) num -= phi[j - 1] * c[m - j];
        const double kappa = std::clamp(num / error, -kMaxCorrelation, kMaxCorrelation);
        std::vector<double> next(m);
        for (std::size_t j = 1; j < m; ++j) next[j - 1] = phi[j - 1] - kappa * phi[m - j - 1];
        next[m - 1] = kappa;
        phi = std::move(next);
        error *= (1 - kappa) * (1 + kappa);
        if (!(error > 0)) break;
        const double bic = static_cast<double>(n) * std::log(error) + static_cast<double>(m) * std::log(static_cast<double>(n));
        if (bic < least) {
            least = bic;
            best = phi;
        }
    }
    return best;
}

RobustCovariance robust_covariance(const std::vector<double>& jacobian, const std::vector<double>& residual, int p,
                                   const std::vector<double>& unscaled) {
    RobustCovariance out;
    const std::size_t n = residual.size(), pp = static_cast<std::size_t>(p);
    if (unscaled.empty() || jacobian.size() != n * pp || n <= pp || unscaled.size() != pp * pp) return out;

    // Prewhitening by an autoregression on the residuals: w_k = r_k -
    // sum_j phi_j r_(k-j), and the Jacobian recoloured backwards, Jw_k = J_k
    // + sum_j phi_j Jw_(k+j) (r before the record and Jw after it zero), so
    // that sum_k Jw_k w_k = sum_k J_k r_k for any phi.
    const std::vector<double> phi = autoregression(residual, kMaxPrewhiteningOrder);
    out.prewhitening = phi;
    const std::size_t q = phi.size();
    std::vector<double> scores(n * pp);      // row-major: scores[k * p + a] = w_k Jw_(k, a)
    std::vector<double> recoloured(n * pp);  // row-major, like the scores
    for (std::size_t k = n; k-- > 0;) {
        double w = residual[k];
        for (std::size_t j = 1; j <= q && j <= k; ++j) w -= phi[j - 1] * residual[k - j];
        for (std::size_t a = 0; a < pp; ++a) {
            double v = jacobian[a * n + k];
            for (std::size_t j = 1; j <= q && k + j < n; ++j) v += phi[j - 1] * recoloured[(k + j) * pp + a];
            recoloured[k * pp + a] = v;
            scores[k * pp + a] = w * v;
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
    StderrAdvice a = !white   ? StderrAdvice{true, "the whiteness of the residuals could not be tested"}
                     : !*white ? StderrAdvice{true, "the residuals are not white (autocorrelation test failed)"}
                               : StderrAdvice{false, "the residuals pass the whiteness test"};
    // Robust standard deviations allow for coloured noise, not for a model
    // that misses dynamics: never the cure for a failed independence test.
    if (stats.cross_correlation.pass == false)
        a.reason += "; but the independence test failed: the model misses dynamics, which neither set of standard "
                    "deviations allows for";
    return a;
}

}  // namespace tf1::engine
