/*
 * Tests whether a held model's residuals are uncorrelated with past inputs on a new record. Both
 * series are prewhitened, centred and scaled to unit norm; their correlations over the lags then
 * form a quadratic statistic, weighted by the inverse of a covariance that also allows for the
 * estimate's own uncertainty. When the test cannot be made, it returns early with a reason and
 * sets no statistic or p-value.
 */
#include "statistics/held_model_test.h"

#include <cmath>

#include "numerics/dense.h"
#include "numerics/distributions.h"
#include "statistics/lagged_products.h"
#include "statistics/toeplitz_form.h"

namespace tf1::engine {
namespace {

// x less its mean, each entry divided by `norm` (the root sum of squares
// of the centred x when norm is 0, returned through it).
std::vector<double> centred_over(const std::vector<double>& x, double& norm) {
    double mean = 0;
    for (const double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    std::vector<double> c(x.size());
    double squares = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        c[k] = x[k] - mean;
        squares += c[k] * c[k];
    }
    // A caller passing a nonzero norm imposes its own scale; 0 asks for unit norm.
    if (norm == 0) norm = std::sqrt(squares);
    if (norm > 0)
        for (double& v : c) v /= norm;
    return c;
}

bool all_finite_and_varied(const std::vector<double>& x) {
    bool varied = false;
    for (const double v : x) {
        if (!std::isfinite(v)) return false;
        varied = varied || v != x.front();
    }
    return varied;
}

}  // namespace

CorrelationTest held_model_independence_test(const std::vector<double>& residual, const std::vector<double>& u,
                                             const std::vector<double>& phi, const std::vector<double>& jacobian,
                                             const std::vector<double>& covariance) {
    const std::size_t n = residual.size();
    CorrelationTest t;
    t.first_lag = 0;
    t.lags = portmanteau_lags(n);
    t.dof = t.lags;
    // The two-sided 99 % limit for a single correlation, taken as normal: n = 400 gives 0.129.
    t.bound = 2.58 / std::sqrt(static_cast<double>(n));
    t.prewhitening = phi;
    if (t.lags == 0) {
        t.reason = "too few samples for a lag (n = " + std::to_string(n) + ", at least 4 needed)";
        return t;
    }
    const std::vector<double> w = prewhitened(residual, phi), v = prewhitened(u, phi);
    if (!all_finite_and_varied(w) || !all_finite_and_varied(v)) {
        // If both series fail, the residuals are the ones named.
        t.reason = all_finite_and_varied(w) ? "the input u is constant or not finite"
                                            : "the residuals are constant or not finite";
        return t;
    }
    const std::size_t m = w.size(), lags = static_cast<std::size_t>(t.lags);
    double w_norm = 0, v_norm = 0;
    const std::vector<double> e = centred_over(w, w_norm), x = centred_over(v, v_norm);
    const std::vector<double> r = lagged_products(e, x, 0, t.lags - 1), column = lagged_products(x, x, 0, t.lags - 1);
    double largest = 0;
    for (const double c : r) largest = std::max(largest, std::abs(c));
    t.max_abs = largest;
    // R / m, the covariance of r for white residuals, then G Sigma G^T.
    std::vector<double> c(lags * lags);
    // An entry depends only on the distance between its two lags, so one column of
    // autocorrelations fills the matrix: entries (2, 5) and (5, 2) both take column[3].
    for (std::size_t i = 0; i < lags; ++i)
        for (std::size_t j = 0; j < lags; ++j) c[i * lags + j] = column[i > j ? i - j : j - i] / static_cast<double>(m);
    // The side is recovered from the entry count: 9 entries give p = 3. An empty covariance, or a
    // jacobian that is not n by p, leaves out the added term.
    const std::size_t p = covariance.empty() ? 0 : static_cast<std::size_t>(std::llround(std::sqrt(covariance.size())));
    if (p > 0 && jacobian.size() == n * p) {
        std::vector<std::vector<double>> g(p);  // per parameter, its column's correlation with u per lag
        for (std::size_t a = 0; a < p; ++a) {
            const std::vector<double> col(jacobian.begin() + static_cast<std::ptrdiff_t>(a * n),
                                          jacobian.begin() + static_cast<std::ptrdiff_t>((a + 1) * n));
            // Passing the residuals' norm keeps the column from being scaled to unit length, which
            // would lose how strongly the parameter moves the residuals.
            double same_norm = w_norm;  // in the residuals' units, as r is
            g[a] = lagged_products(centred_over(prewhitened(col, phi), same_norm), x, 0, t.lags - 1);
        }
        for (std::size_t i = 0; i < lags; ++i)
            for (std::size_t j = 0; j < lags; ++j) {
                double s = 0;
                for (std::size_t a = 0; a < p; ++a)
                    for (std::size_t b = 0; b < p; ++b) s += g[a][i] * covariance[a * p + b] * g[b][j];
                c[i * lags + j] += s;
            }
    }
    // An absent or non-finite form ends with a reason and no p-value.
    const std::optional<double> form = inverse_quadratic_form(c, r, kPivotFloor);
    if (!form || !std::isfinite(*form)) {
        t.reason = "the input does not excite " + std::to_string(t.lags) +
                   " lags: the correlations' covariance matrix is singular";
        return t;
    }
    t.statistic = *form;
    t.p_value = chi_square_upper_tail(*form, t.dof);
    // A small p-value speaks against independence; one exactly at kTestLevel still passes.
    t.pass = *t.p_value >= kTestLevel;
    return t;
}

}  // namespace tf1::engine
