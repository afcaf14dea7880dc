#include "readings/first_order.h"

#include <algorithm>

namespace tf1::engine {

double hold_fraction(const Coefficients& c) {
    const double hold = 1 - c.b0 * (1 + c.a1) / (c.b0 + c.b1);
    // Kept in [a, 1]: rounding (b1 = 0 gives c just below a) or an estimate
    // accepted within its noise may step out.
    return std::min(std::max(hold, -c.a1), 1.0);
}

double hold_log_ratio(const Coefficients& c) { return std::log(hold_fraction(c)) / std::log(-c.a1); }

Gradient time_constant_gradient(const Coefficients& c, double ts) {
    // tau = -Ts / ln(p), p = -a1: dtau/da1 = -dtau/dp = -Ts / (p ln(p)^2).
    const double pole = -c.a1;
    const double l = std::log(pole);
    return {0, 0, -ts / (pole * l * l)};
}

}  // namespace tf1::engine
