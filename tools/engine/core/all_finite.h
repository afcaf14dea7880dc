// Whether every value is finite (no NaN, no infinity): one test for every
// layer that checks an estimate, residuals or a matrix before using it.
#pragma once

#include <cmath>
#include <span>

namespace tf1::engine {

inline bool all_finite(std::span<const double> values) {
    for (const double x : values)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace tf1::engine
