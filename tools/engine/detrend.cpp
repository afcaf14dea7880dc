#include "detrend.h"

namespace tf1::engine {

Line fit_line(const std::vector<double>& values) {
    const std::size_t n = values.size();
    Line line;
    if (n == 0) return line;
    // About the centre of the index range, where the two unknowns decouple:
    // the offset is then the mean and the slope a single sum.
    const double centre = 0.5 * static_cast<double>(n - 1);
    double mean = 0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(n);
    double sxy = 0, sxx = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k) - centre;
        sxy += x * (values[k] - mean);
        sxx += x * x;
    }
    line.slope = sxx > 0 ? sxy / sxx : 0.0;
    line.offset = mean - line.slope * centre;
    return line;
}

}  // namespace tf1::engine
