#include "io/time_column.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/numbers.h"
#include "text/text_format.h"

namespace tf1::engine {

TimeColumn time_column_spacing(std::string name, const std::vector<double>& t, const std::vector<std::size_t>& lines,
                               double unit) {
    TimeColumn c;
    c.name = std::move(name);
    c.samples = t.size();
    if (t.size() < 2) return c;
    c.mean_step = (t.back() - t.front()) / static_cast<double>(t.size() - 1);
    // The typical step is the median: a missing sample or a pause does not move it.
    std::vector<double> steps(t.size() - 1);
    for (std::size_t k = 1; k < t.size(); ++k) steps[k - 1] = t[k] - t[k - 1];
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double typical = sorted[sorted.size() / 2];
    // Within 1% of the typical step, or less than the last written digit
    // from the mean step (what rounding the times to that digit can do).
    const auto even = [&](double d) {
        return d > 0 && (std::abs(d - typical) <= 0.01 * typical || std::abs(d - c.mean_step) < (1 - 1e-9) * unit);
    };
    std::size_t breaks = 0, first = 0;
    for (std::size_t k = 1; k < t.size(); ++k) {
        if (even(steps[k - 1])) continue;
        if (breaks++ == 0) first = k;
    }
    if (breaks == 0 && c.mean_step > 0) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.12g", c.mean_step);
        c.step = parse_double(digits);
        return c;
    }
    const double d = t[first] - t[first - 1];
    c.uneven = "line " + std::to_string(lines[first]) + " comes " +
               (d > 0 ? g(d) + " s after" : d < 0 ? g(-d) + " s before" : "at the same time as") + " line " +
               std::to_string(lines[first - 1]) + ", where the steps are " + g(typical) + " s";
    if (breaks == 2) c.uneven += " (and one more uneven step)";
    if (breaks > 2) c.uneven += " (and " + std::to_string(breaks - 1) + " more uneven steps)";
    return c;
}

}  // namespace tf1::engine
