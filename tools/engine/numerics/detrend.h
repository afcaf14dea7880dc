// The straight line removed from a signal before a fit (--detrend linear).
#pragma once

#include <vector>

namespace tf1::engine {

// value_k = offset + slope * k, k = 0 .. n-1 (slope per sample).
struct Line {
    double offset = 0, slope = 0;
};

// The least-squares line through the samples; slope 0 for a single sample.
Line fit_line(const std::vector<double>& values);

// The mean, summed on the values divided by a power of two (exact) that
// keeps the sum of values near the largest double from overflowing.
double mean_of(const std::vector<double>& values);

}  // namespace tf1::engine
