#include "statistics/correlation_series.h"

#include <cmath>
#include <numeric>

namespace tf1::engine {

std::vector<double> correlation_series(const std::vector<double>& e, const std::vector<double>& other, int first_lag,
                                       int last_lag) {
    const std::size_t n = e.size();
    if (n == 0 || other.size() != n || first_lag < 0 || last_lag < first_lag ||
        static_cast<std::size_t>(last_lag) >= n)
        return {};
    const double me = std::accumulate(e.begin(), e.end(), 0.0) / static_cast<double>(n);
    const double mo = std::accumulate(other.begin(), other.end(), 0.0) / static_cast<double>(n);
    double see = 0, soo = 0;
    for (std::size_t k = 0; k < n; ++k) {
        see += (e[k] - me) * (e[k] - me);
        soo += (other[k] - mo) * (other[k] - mo);
    }
    const double norm = std::sqrt(see * soo);
    if (!(norm > 0) || !std::isfinite(norm)) return {};
    std::vector<double> c;
    for (int lag = first_lag; lag <= last_lag; ++lag) {
        const std::size_t l = static_cast<std::size_t>(lag);
        double s = 0;
        for (std::size_t k = l; k < n; ++k) s += (e[k] - me) * (other[k - l] - mo);
        c.push_back(s / norm);
    }
    return c;
}

}  // namespace tf1::engine
