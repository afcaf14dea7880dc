#include "fit/delay_search.h"

namespace tf1::engine {

std::size_t input_influence_lag(const std::vector<double>& u, const std::vector<double>& y, std::size_t last) {
    const std::size_t n = std::min(u.size(), y.size());
    if (n < 3) return 0;
    std::vector<double> du(n - 1), dy(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        du[k] = u[k + 1] - u[k];
        dy[k] = y[k + 1] - y[k];
    }
    std::vector<double> c;
    for (std::size_t l = 0; l <= last && l < du.size(); ++l) {
        double sum = 0;
        for (std::size_t k = 0; k + l < du.size(); ++k) sum += dy[k + l] * du[k];
        c.push_back(std::isfinite(sum) ? std::abs(sum) : 0.0);
    }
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
