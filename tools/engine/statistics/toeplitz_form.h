// The quadratic form r' R^-1 r of a symmetric Toeplitz matrix R, the
// weighting of the lags in the test of independence from past inputs.
#pragma once

#include <optional>
#include <vector>

namespace tf1::engine {

// R's first column is `column` (as long as r).  Solved by the Cholesky
// factor R = L L', r' R^-1 r = |L^-1 r|^2; nullopt when a pivot is not above
// kPivotFloor times R's diagonal, i.e. R is singular to working precision.
inline constexpr double kPivotFloor = 1e-10;
std::optional<double> toeplitz_quadratic_form(const std::vector<double>& column, const std::vector<double>& r);

}  // namespace tf1::engine
