/*
 * Adds each sample's products to the running sums of all its lags before moving to the next
 * sample.
 */
#include "statistics/lagged_products.h"

#include <algorithm>
#include <cstddef>

namespace tf1::engine {

std::vector<double> lagged_products(std::span<const double> a, std::span<const double> b, int first_lag, int last_lag) {
    const std::size_t first = static_cast<std::size_t>(first_lag), last = static_cast<std::size_t>(last_lag);
    std::vector<double> s(last - first + 1, 0.0);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t t = first; t < n; ++t) {
        // Capping at t keeps the unsigned t - lag from wrapping: for lags 1 to 3, t = 2 adds only
        // to s[0] and s[1].
        const std::size_t top = std::min(last, t);
        const double at = a[t];
        for (std::size_t lag = first; lag <= top; ++lag) s[lag - first] += at * b[t - lag];
    }
    return s;
}

}  // namespace tf1::engine
