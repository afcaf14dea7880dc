/*
 * Lays a symmetric Toeplitz matrix out in full from its first column and leaves the factoring and
 * the pivot test to the dense solver.
 */
#include "statistics/toeplitz_form.h"

#include "numerics/dense.h"

namespace tf1::engine {

std::optional<double> toeplitz_quadratic_form(const std::vector<double>& column, const std::vector<double>& r) {
    const std::size_t m = r.size();
    if (column.size() < m) return std::nullopt;
    std::vector<double> matrix(m * m);
    // Entry (i, j) depends only on |i - j|: column[2] fills both (0, 2) and (2, 0).
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) matrix[i * m + j] = column[i > j ? i - j : j - i];
    return inverse_quadratic_form(matrix, r, kPivotFloor);
}

}  // namespace tf1::engine
