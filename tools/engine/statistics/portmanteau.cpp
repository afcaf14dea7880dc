#include "statistics/portmanteau.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/dense.h"
#include "numerics/distributions.h"
#include "statistics/lagged_products.h"
#include "statistics/toeplitz_form.h"

namespace tf1::engine {
namespace {

constexpr int kMaxLags = 25;
constexpr double kBand99 = 2.58;

// Why a series cannot be correlated, or nullopt when it can.
std::optional<std::string> unusable(const std::vector<double>& x, const char* name, const char* constant) {
    for (const double v : x)
        if (!std::isfinite(v)) return std::string(name) + " not finite";
    if (std::all_of(x.begin(), x.end(), [&](double v) { return v == x.front(); })) return std::string(constant);
    return std::nullopt;
}

// x about its mean, scaled to unit sum of squares, so that sums of lagged
// products are normalized correlations.  Scaled by its largest magnitude
// first, so that data of any order of magnitude neither overflows nor
// underflows.  Empty when nothing is left after the mean is removed.
std::vector<double> standardized(const std::vector<double>& x) {
    double largest = 0;
    for (const double v : x) largest = std::max(largest, std::abs(v));
    std::vector<double> z(x.size());
    double mean = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        z[k] = x[k] / largest;
        mean += z[k];
    }
    mean /= static_cast<double>(x.size());
    double squares = 0;
    for (double& v : z) {
        v -= mean;
        squares += v * v;
    }
    if (!(squares > 0)) return {};
    const double norm = std::sqrt(squares);
    for (double& v : z) v /= norm;
    return z;
}

CorrelationTest empty_test(std::size_t n, int first_lag) {
    CorrelationTest t;
    t.first_lag = first_lag;
    t.lags = portmanteau_lags(n);
    t.dof = t.lags;
    t.bound = kBand99 / std::sqrt(static_cast<double>(n));
    if (t.lags == 0) t.reason = "too few samples for a lag (n = " + std::to_string(n) + ", at least 4 needed)";
    return t;
}

void set_max_abs(CorrelationTest& t, const std::vector<double>& r) {
    double largest = 0;
    for (const double v : r) largest = std::max(largest, std::abs(v));
    t.max_abs = largest;
}

void set_verdict(CorrelationTest& t, double statistic) {
    if (!std::isfinite(statistic)) {
        t.reason = "the statistic is not finite";
        return;
    }
    t.statistic = statistic;
    t.p_value = chi_square_upper_tail(statistic, t.dof);
    t.pass = *t.p_value >= kTestLevel;
}

// The residuals and the input, each standardized, for a test of one against
// the other; none, with the reason in `t`, when either cannot be correlated.
std::optional<std::pair<std::vector<double>, std::vector<double>>> standardized_pair(const std::vector<double>& residual,
                                                                                    const std::vector<double>& u,
                                                                                    CorrelationTest& t) {
    auto why = unusable(residual, "the residuals are", "the residuals are all equal (zero variance)");
    if (!why) why = unusable(u, "the input u is", "the input u is constant");
    if (why) {
        t.reason = *why;
        return std::nullopt;
    }
    std::vector<double> e = standardized(residual), v = standardized(u);
    if (e.empty() || v.empty()) {
        t.reason = e.empty() ? "the residuals have zero variance" : "the input u has zero variance";
        return std::nullopt;
    }
    return std::pair{std::move(e), std::move(v)};
}

// The verdict on n r'R^-1 r, R the Toeplitz matrix of the input's
// autocorrelation `column` over the test's lags.
void set_input_form_verdict(CorrelationTest& t, const std::vector<double>& column, const std::vector<double>& r,
                            std::size_t n) {
    set_max_abs(t, r);
    const std::optional<double> form = toeplitz_quadratic_form(column, r);
    if (!form) {
        t.reason = "the input does not excite " + std::to_string(t.lags) +
                   " lags: its autocorrelation matrix is singular (a Cholesky pivot below 1e-10 of its diagonal)";
        return;
    }
    set_verdict(t, static_cast<double>(n) * *form);
}

}  // namespace

int portmanteau_lags(std::size_t n) { return static_cast<int>(std::min<std::size_t>(kMaxLags, n / 4)); }

CorrelationTest whiteness_test(const std::vector<double>& residual) {
    const std::size_t n = residual.size();
    CorrelationTest t = empty_test(n, 1);
    if (t.lags == 0) return t;
    if (const auto why = unusable(residual, "the residuals are", "the residuals are all equal (zero variance)")) {
        t.reason = *why;
        return t;
    }
    const std::vector<double> e = standardized(residual);
    if (e.empty()) {
        t.reason = "the residuals have zero variance";
        return t;
    }
    const std::vector<double> r = lagged_products(e, e, 1, t.lags);
    double sum = 0;
    const double nn = static_cast<double>(n);
    for (int k = 1; k <= t.lags; ++k) {
        const double rk = r[static_cast<std::size_t>(k - 1)];
        sum += rk * rk / (nn - k);
    }
    set_max_abs(t, r);
    set_verdict(t, nn * (nn + 2) * sum);
    return t;
}

CorrelationTest input_independence_test(const std::vector<double>& residual, const std::vector<double>& u,
                                        int fitted_parameters) {
    const std::size_t n = residual.size();
    CorrelationTest t = empty_test(n, 0);
    if (t.lags == 0) return t;
    t.dof = t.lags - fitted_parameters;
    if (t.dof < 1) {
        t.reason = "too few samples: " + std::to_string(t.lags) + " lags leave no degree of freedom beside " +
                   std::to_string(fitted_parameters) + " fitted parameters (n = " + std::to_string(n) + ")";
        return t;
    }
    const auto pair = standardized_pair(residual, u, t);
    if (!pair) return t;
    const auto& [e, v] = *pair;
    set_input_form_verdict(t, lagged_products(v, v, 0, t.lags - 1), lagged_products(e, v, 0, t.lags - 1), n);
    return t;
}

std::vector<double> prewhitened(const std::vector<double>& x, const std::vector<double>& phi) {
    const std::size_t q = phi.size();
    if (x.size() <= q) return {};
    std::vector<double> w(x.size() - q);
    for (std::size_t k = q; k < x.size(); ++k) {
        double v = x[k];
        for (std::size_t j = 1; j <= q; ++j) v -= phi[j - 1] * x[k - j];
        w[k - q] = v;
    }
    return w;
}

CorrelationTest prewhitened_independence_test(const std::vector<double>& residual, const std::vector<double>& u,
                                              int fitted_parameters, const std::vector<double>& phi,
                                              const std::vector<double>& jacobian) {
    if (phi.empty()) return input_independence_test(residual, u, fitted_parameters);
    std::vector<double> w = prewhitened(residual, phi);
    const std::size_t n = residual.size(), m = w.size(), p = static_cast<std::size_t>(fitted_parameters);
    if (m > p && p > 0 && jacobian.size() == n * p) {
        std::vector<double> x;  // the filtered columns, m by p column-major
        x.reserve(m * p);
        for (std::size_t a = 0; a < p; ++a) {
            const std::vector<double> column(jacobian.begin() + static_cast<std::ptrdiff_t>(a * n),
                                             jacobian.begin() + static_cast<std::ptrdiff_t>((a + 1) * n));
            const std::vector<double> f = prewhitened(column, phi);
            x.insert(x.end(), f.begin(), f.end());
        }
        if (const std::optional<std::vector<double>> beta = least_squares_qr(x, w, p))
            for (std::size_t k = 0; k < m; ++k)
                for (std::size_t a = 0; a < p; ++a) w[k] -= x[a * m + k] * (*beta)[a];
    }
    CorrelationTest t = input_independence_test(w, prewhitened(u, phi), fitted_parameters);
    t.prewhitening = phi;
    return t;
}

CorrelationTest feedback_test(const std::vector<double>& residual, const std::vector<double>& u,
                              const std::vector<double>& phi) {
    const std::vector<double> w = prewhitened(residual, phi), v = prewhitened(u, phi);
    const std::size_t n = w.size();
    CorrelationTest t = empty_test(n, 1);
    t.prewhitening = phi;
    if (t.lags == 0) return t;
    const auto pair = standardized_pair(w, v, t);
    if (!pair) return t;
    const auto& [e, x] = *pair;
    // Under the null the prewhitened residuals are white, so the
    // cross-correlations at lags j and l covary as the input's
    // autocorrelation at j - l (Bartlett): a slow input (a PRBS held for
    // several samples, steps) makes neighbouring lags move together, which
    // the residuals' autocorrelation (about the identity here) ignores.
    set_input_form_verdict(t, lagged_products(x, x, 0, t.lags - 1), lagged_products(x, e, 1, t.lags), n);
    return t;
}

}  // namespace tf1::engine
