// Dense solves of the tiny systems the fitting needs (at most 3 unknowns).
#pragma once

#include <optional>
#include <vector>

namespace tf1::engine {

// Solves A x = b (A row-major, k by k) by Gaussian elimination with partial
// pivoting; nullopt when A is singular or the result is not finite.
std::optional<std::vector<double>> solve_linear(std::vector<double> a, std::vector<double> b);

}  // namespace tf1::engine
