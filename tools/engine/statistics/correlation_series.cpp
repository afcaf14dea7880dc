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
    // 2^600 do not overflow: the correlations are the same bits.  Then about
    // its mean, with its sum of squares; a series with itself is made once.
    const auto centred = [n](const std::vector<double>& x, double& squares) {
        std::vector<double> c = scaled_down(x, exponent_of_largest(x));
        const double mean = std::accumulate(c.begin(), c.end(), 0.0) / static_cast<double>(n);
        squares = 0;
        for (double& v : c) {
            v -= mean;
            squares += v * v;
        }
        return c;
    };
    double see = 0, soo = 0;
    const std::vector<double> ce = centred(e, see);
    std::vector<double> own;
    if (&other != &e) own = centred(other, soo);
    else soo = see;
    const std::vector<double>& co = &other != &e ? own : ce;
    const double norm = std::sqrt(see * soo);
    if (!(norm > 0) || !std::isfinite(norm)) return {};
    std::vector<double> c = lagged_products(ce, co, first_lag, last_lag);
    for (double& v : c) v /= norm;
    return c;
}

}  // namespace tf1::engine
