#include "numerics/dense.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <unsupported/Eigen/NonLinearOptimization>

#include <cmath>

#include "core/all_finite.h"
#include "core/power_of_two.h"

namespace tf1::engine {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

Eigen::Index index(std::size_t i) { return static_cast<Eigen::Index>(i); }

Matrix tall(std::span<const double> values, std::size_t p) {
    const std::size_t m = p > 0 ? values.size() / p : 0;
    return Eigen::Map<const Matrix>(values.data(), index(m), index(p));
}

RowMajor square(std::span<const double> values, std::size_t p) {
    return Eigen::Map<const RowMajor>(values.data(), index(p), index(p));
}

// Brings each column of `a` to a length in [0.5, 1) by a power of two
// (exact); returns the exponents, or nullopt if a column is zero or not finite.
std::optional<Eigen::VectorXi> unit_columns(Matrix& a) {
    Eigen::VectorXi exponent(a.cols());
    for (Eigen::Index j = 0; j < a.cols(); ++j) {
        const double length = a.col(j).stableNorm();
        if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
        std::frexp(length, &exponent[j]);
        const int e = exponent[j];
        scale_by_power_of_two(std::span<double>(a.col(j).data(), static_cast<std::size_t>(a.rows())), -e);
    }
    return exponent;
}

// The solution for the scaled columns, scaled back (exact), if finite.
std::optional<std::vector<double>> unscaled(const Vector& x, const Eigen::VectorXi& exponent) {
    std::vector<double> out(static_cast<std::size_t>(x.size()));
    for (Eigen::Index j = 0; j < x.size(); ++j) {
        out[static_cast<std::size_t>(j)] = std::ldexp(x[j], -exponent[j]);
        if (!std::isfinite(out[static_cast<std::size_t>(j)])) return std::nullopt;
    }
    return out;
}

bool shapes_fit(std::span<const double> a, std::span<const double> b, std::size_t p) {
    const std::size_t m = b.size();
    return p > 0 && m >= p && a.size() == m * p;
}

}  // namespace

std::optional<std::vector<double>> least_squares_qr(std::span<const double> a, std::span<const double> b,
                                                    std::size_t p) {
    if (!shapes_fit(a, b, p) || !all_finite(b)) return std::nullopt;
    Matrix columns = tall(a, p);
    const std::optional<Eigen::VectorXi> exponent = unit_columns(columns);
    if (!exponent) return std::nullopt;
    Eigen::ColPivHouseholderQR<Matrix> qr(columns);
    qr.setThreshold(kDependentColumn);
    if (qr.rank() < index(p)) return std::nullopt;
    const Vector rhs = Eigen::Map<const Vector>(b.data(), index(b.size()));
    return unscaled(qr.solve(rhs), *exponent);
}

std::optional<std::vector<double>> instrumental_qr(std::span<const double> z, std::span<const double> a,
                                                   std::span<const double> b, std::size_t p) {
    return InstrumentalSolver(a, b, p).solve(z);
}

// A scaled to unit columns, its exponents, and b.
struct InstrumentalSolver::Prepared {
    Matrix columns;
    Eigen::VectorXi exponent;
    Vector rhs;
};

InstrumentalSolver::InstrumentalSolver(std::span<const double> a, std::span<const double> b, std::size_t p)
    : p_(p), size_(a.size()) {
    if (!shapes_fit(a, b, p) || !all_finite(b)) return;
    Matrix columns = tall(a, p);
    std::optional<Eigen::VectorXi> exponent = unit_columns(columns);
    if (!exponent) return;
    prepared_.reset(new Prepared{std::move(columns), std::move(*exponent),
                                 Eigen::Map<const Vector>(b.data(), index(b.size()))});
}

InstrumentalSolver::~InstrumentalSolver() = default;

std::optional<std::vector<double>> InstrumentalSolver::solve(std::span<const double> z) const {
    if (!prepared_ || z.size() != size_) return std::nullopt;
    const std::size_t p = p_;
    Matrix instruments = tall(z, p);
    if (!unit_columns(instruments)) return std::nullopt;
    Eigen::ColPivHouseholderQR<Matrix> qr(instruments);
    qr.setThreshold(kDependentColumn);
    if (qr.rank() < index(p)) return std::nullopt;
    // Q^T applied to A and b; their first p rows are the projected system.
    Matrix columns = prepared_->columns;
    Vector rhs = prepared_->rhs;
    columns.applyOnTheLeft(qr.householderQ().adjoint());
    rhs.applyOnTheLeft(qr.householderQ().adjoint());
    const Matrix projected = columns.topRows(index(p));
    Eigen::ColPivHouseholderQR<Matrix> small(projected);
    // As a pivot of elimination below 1e-13 of the largest entry.
    small.setThreshold(1e-13);
    if (small.rank() < index(p)) return std::nullopt;
    return unscaled(small.solve(Vector(rhs.head(index(p)))), prepared_->exponent);
}

std::optional<std::vector<double>> inverse_gram(std::span<const double> j, std::size_t p, double rank_tolerance) {
    Matrix columns = tall(j, p);
    // Fewer rows than parameters: J^T J is singular, and R has no p rows.
    if (columns.rows() < index(p)) return std::nullopt;
    const std::optional<Eigen::VectorXi> exponent = unit_columns(columns);
    if (!exponent) return std::nullopt;
    const Eigen::ColPivHouseholderQR<Matrix> qr(columns);
    Matrix r = qr.matrixQR().topRows(index(p)).triangularView<Eigen::Upper>();
    const double smallest = r.diagonal().cwiseAbs().minCoeff();
    if (!(smallest > rank_tolerance * std::abs(r(0, 0)))) return std::nullopt;
    const Eigen::VectorXi pivots = qr.colsPermutation().indices();
    Eigen::internal::covar(r, pivots, rank_tolerance);
    std::vector<double> c(p * p);
    for (std::size_t row = 0; row < p; ++row)
        for (std::size_t col = 0; col < p; ++col)
            c[row * p + col] = std::ldexp(r(index(row), index(col)),
                                          -(*exponent)[index(row)] - (*exponent)[index(col)]);
    return c;
}

double quadratic_form(std::span<const double> x, std::span<const double> c) {
    const std::size_t p = x.size();
    const Vector v = Eigen::Map<const Vector>(x.data(), index(p));
    return v.dot(square(c, p).lazyProduct(v));
}

std::vector<double> sandwich(std::span<const double> a, std::span<const double> s, std::size_t p) {
    const RowMajor left = square(a, p);
    const RowMajor inner = left.lazyProduct(square(s, p));
    std::vector<double> out(p * p);
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t k = i; k < p; ++k) {
            out[i * p + k] = inner.row(index(i)).dot(left.row(index(k)));
            out[k * p + i] = out[i * p + k];
        }
    return out;
}

std::optional<double> inverse_quadratic_form(std::span<const double> r_matrix, std::span<const double> r,
                                             double pivot_floor) {
    const std::size_t m = r.size();
    if (m == 0 || r_matrix.size() != m * m || !all_finite(r_matrix) || !all_finite(r)) return std::nullopt;
    const Matrix symmetric = square(r_matrix, m);
    const Eigen::LLT<Matrix> llt(symmetric);
    if (llt.info() != Eigen::Success) return std::nullopt;
    const Matrix l = llt.matrixL();
    for (Eigen::Index j = 0; j < l.rows(); ++j)
        if (!(l(j, j) * l(j, j) > pivot_floor * symmetric(0, 0))) return std::nullopt;
    const Vector z = llt.matrixL().solve(Eigen::Map<const Vector>(r.data(), index(m)));
    const double form = z.squaredNorm();
    if (!std::isfinite(form)) return std::nullopt;
    return form;
}

std::optional<double> largest_root_modulus(std::span<const double> c) {
    const Eigen::Index m = static_cast<Eigen::Index>(c.size());
    if (m == 0) return 0.0;
    Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        if (!std::isfinite(c[static_cast<std::size_t>(i)])) return std::nullopt;
        companion(0, i) = -c[static_cast<std::size_t>(i)];
        if (i + 1 < m) companion(i + 1, i) = 1;
    }
    const Eigen::EigenSolver<Eigen::MatrixXd> solver(companion, false);
    if (solver.info() != Eigen::Success) return std::nullopt;
    double largest = 0;
    for (Eigen::Index i = 0; i < m; ++i) largest = std::max(largest, std::abs(solver.eigenvalues()[i]));
    return largest;
}

}  // namespace tf1::engine
