#include "fit/delay_search.h"

#include <algorithm>

namespace tf1::engine {

std::vector<double> lagged_cross_sums(const std::vector<double>& du, const std::vector<double>& dy, std::size_t last) {
    const std::size_t m = std::min(du.size(), dy.size());
    const std::size_t lags = m == 0 ? 0 : std::min(last, m - 1) + 1;
    std::vector<double> c(lags);
    // kLagBlock lags at a time, in one pass over k while all of them reach
    // it: independent sums that share each du_k, each still added in
    // increasing k, then each lag's last terms alone.
    constexpr std::size_t kLagBlock = 8;
    for (std::size_t first = 0; first < lags; first += kLagBlock) {
        const std::size_t block = std::min(kLagBlock, lags - first);
        double sum[kLagBlock] = {};
        const std::size_t common = m - (first + block - 1);  // k + l < m for every lag of the block
        for (std::size_t k = 0; k < common; ++k) {
            const double x = du[k];
            const double* d = dy.data() + k + first;
            for (std::size_t j = 0; j < kLagBlock; ++j)
                if (j < block) sum[j] += d[j] * x;
        }
        for (std::size_t j = 0; j < block; ++j) {
            const std::size_t l = first + j;
            for (std::size_t k = common; k + l < m; ++k) sum[j] += dy[k + l] * du[k];
            c[l] = std::isfinite(sum[j]) ? std::abs(sum[j]) : 0.0;
        }
    }
    return c;
}

std::size_t input_influence_lag(const std::vector<double>& u, const std::vector<double>& y, std::size_t last) {
    const std::size_t n = std::min(u.size(), y.size());
    if (n < 3) return 0;
    std::vector<double> du(n - 1), dy(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        du[k] = u[k + 1] - u[k];
        dy[k] = y[k + 1] - y[k];
    }
    const std::vector<double> c = lagged_cross_sums(du, dy, last);
    // The first lag that comes within 10% of the largest: a periodic input
    // (a square wave of steps) shows its response again, reversed and as
    // large, half a period later, and that echo must not set the range.
    double largest = 0;
    for (const double v : c) largest = std::max(largest, v);
    std::size_t best = 0;
    while (best + 1 < c.size() && !(c[best] >= 0.9 * largest)) ++best;
    return best;
}

std::size_t largest_usable_delay(Form form, std::size_t n) {
    const std::size_t needed = kDrivenPerParameter * static_cast<std::size_t>(parameter_count(form));
    return n > needed ? n - needed : 0;
}

}  // namespace tf1::engine
