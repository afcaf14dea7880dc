#include "statistics/correlation_series.h"

#include "numerics/problem_scale.h"
#include "statistics/lagged_products.h"

#include <cmath>
#include <numeric>

namespace tf1::engine {

std::vector<double> correlation_series(const std::vector<double>& e, const std::vector<double>& other, int first_lag,
                                       int last_lag) {
    const std::size_t n = e.size();
    if (n == 0 || other.size() != n || first_lag < 0 || last_lag < first_lag ||
        static_cast<std::size_t>(last_lag) >= n)
        return {};
    // Each series divided by a power of two (exact) that brings its largest
    // value to order one, so that the sums of squares of residuals of order
    // 2^600 do not overflow: the correlations are the same bits.
    const std::vector<double> es = scaled_down(e, exponent_of_largest(e));
    const std::vector<double> os = scaled_down(other, exponent_of_largest(other));
    const double me = std::accumulate(es.begin(), es.end(), 0.0) / static_cast<double>(n);
    const double mo = std::accumulate(os.begin(), os.end(), 0.0) / static_cast<double>(n);
    std::vector<double> ce(n), co(n);  // about the means
    double see = 0, soo = 0;
    for (std::size_t k = 0; k < n; ++k) {
        ce[k] = es[k] - me;
        co[k] = os[k] - mo;
        see += ce[k] * ce[k];
        soo += co[k] * co[k];
    }
    const double norm = std::sqrt(see * soo);
    if (!(norm > 0) || !std::isfinite(norm)) return {};
    std::vector<double> c = lagged_products(ce, co, first_lag, last_lag);
    for (double& v : c) v /= norm;
    return c;
}

}  // namespace tf1::engine
