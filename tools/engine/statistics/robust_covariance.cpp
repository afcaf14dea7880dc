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
    // Each column's lag_one_correlation, all columns in one pass over the
    // rows: every sum in the same order, the same bits.
    std::vector<double> lagged(p, 0.0), square(p, 0.0);
    for (std::size_t k = 1; k < n; ++k) {
        const double* now = &scores[k * p];
        const double* before = now - p;
        for (std::size_t a = 0; a < p; ++a) {
            lagged[a] += now[a] * before[a];
            square[a] += before[a] * before[a];
        }
    }
    double alpha = 0;
    for (std::size_t a = 0; a < p; ++a) {
        const double rho = std::clamp(square[a] > 0 ? lagged[a] / square[a] : 0.0, -kMaxCorrelation, kMaxCorrelation);
        alpha += 4 * rho * rho / ((1 - rho) * (1 - rho) * (1 + rho) * (1 + rho));
    }
    alpha /= static_cast<double>(p);
    const double l = std::floor(1.1447 * std::cbrt(alpha * static_cast<double>(n)));
    return static_cast<int>(std::min(l, static_cast<double>(n - 1)));
}

namespace {

// gamma[l p^2 + i p + j] += h_(k, i) h_(k - l, j) for k in [begin, end),
// k >= l, ascending, for l = 0 .. last.  P: p where it is known at compile
// time (the products kept in registers), 0 for any.
template <std::size_t P>
void add_lagged_block(const double* scores, std::size_t begin, std::size_t end, std::size_t p, std::size_t last,
                      double* gamma) {
    if constexpr (P == 0) {
        for (std::size_t lag = 0; lag <= last; ++lag) {
            double* g = gamma + lag * p * p;
            for (std::size_t k = std::max(begin, lag); k < end; ++k) {
                const double* now = scores + k * p;
                const double* then = scores + (k - lag) * p;
                for (std::size_t i = 0; i < p; ++i)
                    for (std::size_t j = 0; j < p; ++j) g[i * p + j] += now[i] * then[j];
            }
        }
    } else {
        for (std::size_t lag = 0; lag <= last; ++lag) {
            double sum[P * P];  // the sums in registers, not behind a pointer the scores may alias
            double* g = gamma + lag * P * P;
            for (std::size_t e = 0; e < P * P; ++e) sum[e] = g[e];
            for (std::size_t k = std::max(begin, lag); k < end; ++k) {
                const double* now = scores + k * P;
                const double* then = scores + (k - lag) * P;
                for (std::size_t i = 0; i < P; ++i)
                    for (std::size_t j = 0; j < P; ++j) sum[i * P + j] += now[i] * then[j];
            }
            for (std::size_t e = 0; e < P * P; ++e) g[e] = sum[e];
        }
    }
}

}  // namespace

std::vector<double> newey_west(const std::vector<double>& scores, std::size_t n, std::size_t p, int bandwidth) {
    std::vector<double> s(p * p, 0.0);
    const std::size_t last = std::min(static_cast<std::size_t>(std::max(bandwidth, 0)), n == 0 ? 0 : n - 1);
    // Gamma_l for every lag, each entry summed over k in ascending order; the
    // rows in blocks, every lag of a block before the next block, so that
    // the scores come from memory once, not once for each lag and entry.
    std::vector<double> gamma((last + 1) * p * p, 0.0);
    constexpr std::size_t kBlockRows = 512;
    for (std::size_t begin = 0; begin < n; begin += kBlockRows) {
        const std::size_t end = std::min(n, begin + kBlockRows);
        switch (p) {
        case 2: add_lagged_block<2>(scores.data(), begin, end, p, last, gamma.data()); break;
        case 3: add_lagged_block<3>(scores.data(), begin, end, p, last, gamma.data()); break;
        case 4: add_lagged_block<4>(scores.data(), begin, end, p, last, gamma.data()); break;
        case 5: add_lagged_block<5>(scores.data(), begin, end, p, last, gamma.data()); break;
        case 6: add_lagged_block<6>(scores.data(), begin, end, p, last, gamma.data()); break;
        default: add_lagged_block<0>(scores.data(), begin, end, p, last, gamma.data()); break;
        }
    }
    for (std::size_t lag = 0; lag <= last; ++lag) {
        const double w = 1 - static_cast<double>(lag) / (bandwidth + 1);
        const double* g = &gamma[lag * p * p];
        // The upper triangle of Gamma_l + Gamma_l^T (Gamma_0 once), mirrored
        // below: symmetric in every bit.
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = i; j < p; ++j) {
                const double ij = g[i * p + j], ji = g[j * p + i];  // Gamma_l(i, j) and (j, i)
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
    const std::size_t n = residual.size(), pp = static_cast<std::size_t>(p);
    if (unscaled.empty() || jacobian.size() != n * pp || n <= pp || unscaled.size() != pp * pp) return {};
    return robust_covariance(jacobian, residual, p, unscaled, autoregression(residual, kMaxPrewhiteningOrder));
}

RobustCovariance robust_covariance(const std::vector<double>& jacobian, const std::vector<double>& residual, int p,
                                   const std::vector<double>& unscaled, const std::vector<double>& prewhitening) {
    RobustCovariance out;
    const std::size_t n = residual.size(), pp = static_cast<std::size_t>(p);
    if (unscaled.empty() || jacobian.size() != n * pp || n <= pp || unscaled.size() != pp * pp) return out;

    // Prewhitening by an autoregression on the residuals: w_k = r_k -
    // sum_j phi_j r_(k-j), and the Jacobian recoloured backwards, Jw_k = J_k
    // + sum_j phi_j Jw_(k+j) (r before the record and Jw after it zero), so
    // that sum_k Jw_k w_k = sum_k J_k r_k for any phi.
    const std::vector<double>& phi = prewhitening;
    out.prewhitening = phi;
    const std::size_t q = phi.size();
    std::vector<double> scores(n * pp);  // row-major: scores[k * p + a] = w_k Jw_(k, a)
    // Jw_k needs only the q rows after it: the last rows made, in a ring.
    constexpr std::size_t kRing = 8;
    static_assert(kRing > kMaxPrewhiteningOrder);
    std::vector<double> recoloured(kRing * pp);  // row k at (k mod kRing) * p
    for (std::size_t k = n; k-- > 0;) {
        double w = residual[k];
        for (std::size_t j = 1; j <= q && j <= k; ++j) w -= phi[j - 1] * residual[k - j];
        double* row = &recoloured[(k % kRing) * pp];
        for (std::size_t a = 0; a < pp; ++a) {
            double v = jacobian[a * n + k];
            for (std::size_t j = 1; j <= q && k + j < n; ++j) v += phi[j - 1] * recoloured[((k + j) % kRing) * pp + a];
            row[a] = v;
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
