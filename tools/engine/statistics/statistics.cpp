#include "statistics/statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/ordered_runner.h"
#include "numerics/distributions.h"
#include "statistics/robust_covariance.h"

namespace tf1::engine {

double fit_percent(const std::vector<double>& y, const std::vector<double>& residual) {
    // Over the samples whose y is there (a missing one is NaN).
    double sum = 0, observed = 0;
    for (const double v : y)
        if (!std::isnan(v)) sum += v, observed += 1;
    const double mean = sum / observed;
    double err = 0, spread = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        if (std::isnan(y[k])) continue;
        err += residual[k] * residual[k];
        spread += (y[k] - mean) * (y[k] - mean);
    }
    return 100 * (1 - std::sqrt(err) / std::sqrt(spread));
}

FitStatistics compute_statistics(const std::vector<double>& u, const std::vector<double>& y,
                                 const std::vector<double>& residual, int p,
                                 const std::vector<double>& unscaled_covariance,
                                 const std::vector<double>& jacobian, std::size_t linear_terms) {
    // The robust covariance's prewhitening (robust_covariance.h), found on
    // the same residuals: the same filter.
    return compute_statistics(u, y, residual, p, unscaled_covariance, jacobian, linear_terms,
                              autoregression(residual, kMaxPrewhiteningOrder), 1);
}

FitStatistics compute_statistics(const std::vector<double>& u, const std::vector<double>& y,
                                 const std::vector<double>& residual, int p,
                                 const std::vector<double>& unscaled_covariance, const std::vector<double>& jacobian,
                                 std::size_t linear_terms, const std::vector<double>& prewhitening, int threads) {
    FitStatistics s;
    // A missing y (NaN) is no observation: its residual is 0 and it counts
    // in none of the statistics.
    const std::size_t missing = static_cast<std::size_t>(std::count_if(y.begin(), y.end(), [](double v) { return std::isnan(v); }));
    s.n = y.size() - missing;
    s.p = p;
    s.linear_terms = linear_terms;
    const double n = static_cast<double>(s.n), k = p, dof = n - k - static_cast<double>(linear_terms);
    for (const double r : residual) s.rss += r * r;
    s.mse = s.rss / n;
    s.rms = std::sqrt(s.mse);
    s.fit_percent = fit_percent(y, residual);
    s.fpe = s.mse * (n + k) / (n - k);
    s.aic = n * std::log(s.mse) + 2 * k;
    if (n - k - 1 > 0) s.aicc = s.aic + 2 * k * (k + 1) / (n - k - 1);
    s.bic = n * std::log(s.mse) + k * std::log(n);
    s.t_quantile = student_t_quantile(0.975, dof);

    const std::size_t pp = static_cast<std::size_t>(p);
    if (!unscaled_covariance.empty()) {
        const double s2 = s.rss / dof;
        s.covariance.resize(pp * pp);
        for (std::size_t i = 0; i < pp * pp; ++i) s.covariance[i] = s2 * unscaled_covariance[i];
        for (std::size_t i = 0; i < pp; ++i) s.stderrs.push_back(std::sqrt(s.covariance[i * pp + i]));
        s.correlation.resize(pp * pp);
        for (std::size_t i = 0; i < pp; ++i)
            for (std::size_t j = 0; j < pp; ++j) {
                const double d = s.stderrs[i] * s.stderrs[j];
                s.correlation[i * pp + j] = i == j ? 1.0 : d > 0 ? s.covariance[i * pp + j] / d : 0.0;
            }
    }
    // Three tests of one record, each on its own.
    CorrelationTest* const tests[] = {&s.autocorrelation, &s.cross_correlation, &s.feedback};
    run_in_order<CorrelationTest>(
        3, threads,
        [&](std::size_t i) {
            return i == 0   ? whiteness_test(residual)
                   : i == 1 ? prewhitened_independence_test(residual, u, p, prewhitening, jacobian)
                            : feedback_test(residual, u, prewhitening);
        },
        [&](std::size_t i, CorrelationTest* t, const std::exception_ptr& error) {
            if (error) std::rethrow_exception(error);
            *tests[i] = std::move(*t);
        });
    // The tests weigh correlations over an unbroken series of residuals;
    // gaps would count as residuals of zero and pull every correlation
    // towards it, a pass the data did not earn.
    if (missing > 0)
        for (CorrelationTest* t : {&s.autocorrelation, &s.cross_correlation, &s.feedback}) {
            t->statistic.reset();
            t->p_value.reset();
            t->pass.reset();
            t->max_abs.reset();
            t->reason = "y is missing at " + std::to_string(missing) +
                        (missing == 1 ? " sample" : " samples") + ", and the test needs an unbroken series of residuals";
        }
    return s;
}

}  // namespace tf1::engine
