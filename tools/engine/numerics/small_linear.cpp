/*
 * Solves very small dense systems, either square ones by elimination or instrumental-variable ones
 * by reflections, and the second kind ends in the first. solve_instrumental brings the columns of
 * both matrices to unit length, makes Z triangular with reflections applied to Phi and y as well,
 * hands the top p rows to solve_linear and undoes Phi's column scaling. The layout changes on the
 * way: element i of column j is at j * m + i until the p by p system is copied out row by row.
 * Arguments taken by value serve as workspace.
 */
#include "numerics/small_linear.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tf1::engine {

std::optional<std::vector<double>> solve_linear(std::vector<double> a, std::vector<double> b) {
    const std::size_t k = b.size();
    double scale = 0;
    for (const double v : a) scale = std::max(scale, std::abs(v));
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    for (std::size_t col = 0; col < k; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < k; ++r)
            if (std::abs(a[r * k + col]) > std::abs(a[pivot * k + col])) pivot = r;
        // The limit is relative to the largest entry of A as given, so multiplying all of A by one
        // factor does not change the verdict: with entries up to 1000, a pivot of 1e-10 or less
        // counts as singular.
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
        for (std::size_t c = i + 1; c < k; ++c) s -= a[i * k + c] * x[c];
        x[i] = s / a[i * k + i];
        if (!std::isfinite(x[i])) return std::nullopt;
    }
    return x;
}

}  // namespace tf1::engine

namespace tf1::engine {
namespace {

// Euclidean norm without overflow or underflow of the squares.
double norm(const double* x, std::size_t m) {
    double largest = 0;
    for (std::size_t i = 0; i < m; ++i) largest = std::max(largest, std::abs(x[i]));
    if (!(largest > 0) || !std::isfinite(largest)) return largest;
    double s = 0;
    // Dividing by the largest entry keeps the squares in range: for (3e200, 4e200) the sum is
    // 0.5625 + 1, its root 1.25 and the result 5e200, where 4e200 squared would overflow.
    for (std::size_t i = 0; i < m; ++i) s += (x[i] / largest) * (x[i] / largest);
    return largest * std::sqrt(s);
}

// Scales each column to unit length; returns the lengths (nullopt if one is zero or not finite).
std::optional<std::vector<double>> normalize_columns(std::vector<double>& a, std::size_t m, std::size_t p) {
    std::vector<double> lengths(p);
    for (std::size_t j = 0; j < p; ++j) {
        lengths[j] = norm(&a[j * m], m);
        if (!(lengths[j] > 0) || !std::isfinite(lengths[j])) return std::nullopt;
        for (std::size_t i = 0; i < m; ++i) a[j * m + i] /= lengths[j];
    }
    return lengths;
}

// Applies I - 2 v v^T (v of unit length, acting on rows k..m-1) to a column.
void reflect(const std::vector<double>& v, std::size_t k, double* column, std::size_t m) {
    double d = 0;
    for (std::size_t i = k; i < m; ++i) d += v[i - k] * column[i];
    for (std::size_t i = k; i < m; ++i) column[i] -= 2 * d * v[i - k];
}

}  // namespace

std::optional<std::vector<double>> solve_instrumental(std::vector<double> z, std::vector<double> phi,
                                                      std::vector<double> y, std::size_t p) {
    const std::size_t m = y.size();
    if (m < p || z.size() != m * p || phi.size() != m * p) return std::nullopt;
    const std::optional<std::vector<double>> phi_lengths = normalize_columns(phi, m, p);
    if (!phi_lengths || !normalize_columns(z, m, p)) return std::nullopt;
    for (const double v : y)
        if (!std::isfinite(v)) return std::nullopt;

    // A column of Z whose remainder after the earlier ones is this small
    // (relative to its unit length) is taken as dependent on them.
    constexpr double kDependent = 1e-12;
    for (std::size_t k = 0; k < p; ++k) {
        double* col = &z[k * m];
        const double length = norm(col + k, m - k);
        if (!(length > kDependent)) return std::nullopt;
        std::vector<double> v(col + k, col + m);
        // Adding the length with the sign of v[0] avoids cancellation: a column (3, 4) has length
        // 5 and gives v = (8, 4), whose reflection turns the column into (-5, 0).
        v[0] += v[0] < 0 ? -length : length;
        const double vn = norm(v.data(), v.size());
        for (double& x : v) x /= vn;
        for (std::size_t j = k; j < p; ++j) reflect(v, k, &z[j * m], m);
        // Phi has no zeros to rely on, so all its columns are reflected, while those of Z before k
        // are already zero from row k down.
        for (std::size_t j = 0; j < p; ++j) reflect(v, k, &phi[j * m], m);
        reflect(v, k, y.data(), m);
    }
    std::vector<double> a(p * p), b(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(p));
    for (std::size_t r = 0; r < p; ++r)
        for (std::size_t c = 0; c < p; ++c) a[r * p + c] = phi[c * m + r];
    std::optional<std::vector<double>> theta = solve_linear(a, b);
    if (!theta) return std::nullopt;
    // The solution belongs to unit-length columns: if a column had length 10, its 5 becomes 0.5.
    // The lengths of Z cancel out of the equations and are not needed.
    for (std::size_t j = 0; j < p; ++j) {
        (*theta)[j] /= (*phi_lengths)[j];
        if (!std::isfinite((*theta)[j])) return std::nullopt;
    }
    return theta;
}

}  // namespace tf1::engine
