#include "numerics/detrend.h"

#include <cmath>

#include "core/power_of_two.h"
#include "numerics/problem_scale.h"

namespace tf1::engine {

double mean_of(const std::vector<double>& values) {
    if (values.empty()) return 0;
    const int e = exponent_of_largest(values);
    double sum = 0;
    for (const double v : values) sum += times_power_of_two(v, -e);
    return std::ldexp(sum / static_cast<double>(values.size()), e);
}

Line fit_line(const std::vector<double>& values) {
    const std::size_t n = values.size();
    Line line;
    if (n == 0) return line;
    // About the centre of the index range, where the two unknowns decouple:
    // the offset is then the mean and the slope a single sum; on the values
    // scaled by 2^-e, so that sums of values near the largest double stay finite.
    const int e = exponent_of_largest(values);
    const double centre = 0.5 * static_cast<double>(n - 1);
    const double mean = std::ldexp(mean_of(values), -e);
    double sxy = 0, sxx = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k) - centre;
        sxy += x * (times_power_of_two(values[k], -e) - mean);
        sxx += x * x;
    }
    const double slope = sxx > 0 ? sxy / sxx : 0.0;
    line.slope = std::ldexp(slope, e);
    line.offset = std::ldexp(mean - slope * centre, e);
    return line;
}

}  // namespace tf1::engine
