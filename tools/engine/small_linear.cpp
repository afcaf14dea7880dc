/*
 * Solves a small dense linear system by elimination with row swaps, then back substitution,
 * working on its own copies of the matrix and right-hand side.
 */
#include "small_linear.h"

#include <cmath>
#include <utility>

namespace tf1::engine {

std::optional<std::vector<double>> solve_linear(std::vector<double> a, std::vector<double> b) {
    const std::size_t k = b.size();
    double scale = 0;
    for (const double v : a) scale = std::max(scale, std::abs(v));
    // Turns away a matrix that is all zeros or holds an infinity.
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    for (std::size_t col = 0; col < k; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < k; ++r)
            if (std::abs(a[r * k + col]) > std::abs(a[pivot * k + col])) pivot = r;
        // The limit is relative to the largest entry: with scale 1000, a pivot below about 1e-10
        // counts as zero.
        if (std::abs(a[pivot * k + col]) <= 1e-13 * scale) return std::nullopt;
        if (pivot != col) {
            for (std::size_t c = 0; c < k; ++c) std::swap(a[col * k + c], a[pivot * k + c]);
            std::swap(b[col], b[pivot]);
        }
        for (std::size_t r = col + 1; r < k; ++r) {
            const double f = a[r * k + col] / a[col * k + col];
            for (std::size_t c = col; c < k; ++c) a[r * k + c] -= f * a[col * k + c];
            b[r] -= f * b[col];
        }
    }
    std::vector<double> x(k);
    for (std::size_t i = k; i-- > 0;) {
        double s = b[i];
        // The unknowns after i are already solved here.
        for (std::size_t c = i + 1; c < k; ++c) s -= a[i * k + c] * x[c];
        x[i] = s / a[i * k + i];
        if (!std::isfinite(x[i])) return std::nullopt;
    }
    return x;
}

}  // namespace tf1::engine
