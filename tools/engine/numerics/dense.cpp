#include "numerics/dense.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/all_finite.h"
#include "core/ordered_runner.h"
#include "core/portable_math.h"
#include "core/power_of_two.h"

namespace tf1::engine {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

Eigen::Index index(std::size_t i) { return static_cast<Eigen::Index>(i); }

RowMajor square(std::span<const double> values, std::size_t p) {
    return Eigen::Map<const RowMajor>(values.data(), index(p), index(p));
}

double column_length(const double* a, std::size_t m) { return vector_length(std::span<const double>(a, m)); }

// The power of two that brings each column of the m by p matrix `a` to a
// length in [0.5, 1) (its exponent e: the column times 2^-e), or nullopt if
// a column is zero or not finite.
std::optional<Eigen::VectorXi> column_exponents(const double* a, std::size_t m, std::size_t p) {
    Eigen::VectorXi exponent(index(p));
    for (std::size_t j = 0; j < p; ++j) {
        const double length = column_length(a + j * m, m);
        if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
        std::frexp(length, &exponent[index(j)]);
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

// The Householder QR of a tall matrix A (m by p, column-major, each column
// scaled by 2^-exponent as it is read) in blocks of kQrBlockRows rows: the R
// of the rows so far stacked on the next block is reduced to the R of both,
// one pass over A with each block in cache.  The reflections are applied to
// c more columns C (m by c, read as they stand): their first p rows of Q^T C
// come out with R.  No pivoting: the column pivoting and the rank decisions
// are made on R, which has A's column norms and Gram matrix.
struct TallQr {
    Matrix r;    // p by p, upper triangular
    Matrix qtc;  // p by c: the first p rows of Q^T C
};

// One block reduced into `top` (p rows of p + c columns, column-major: R then
// Q^T C so far): a reflection per column j whose vector is 1 at R's row j
// and the block's column x below it scaled by 1 / (alpha - beta) (R's rows
// below j in column j are zero).  Two passes over the block per column: the
// sums x^T x and x^T c_k of every column to the right in one (each adding
// its terms in row order), then the update of those columns.
//
// reflect_column<NC, J> is that step for column J of NC columns, both fixed
// so that the sums stay in registers; NC = 0 takes both at run time, with
// the same operations in the same order.
template <std::size_t NC, std::size_t J>
void reflect_column(Matrix& top, double* block, std::size_t rows, std::size_t j_run, std::size_t columns_run) {
    const std::size_t j = NC > 0 ? J : j_run, columns = NC > 0 ? NC : columns_run;
    constexpr std::size_t kFixed = NC > J ? NC - J : 1;
    double fixed_sums[kFixed] = {}, fixed_scaled[kFixed] = {};
    std::vector<double> sums_buffer(NC > 0 ? 0 : columns - j, 0.0), scaled_buffer(NC > 0 ? 0 : columns - j, 0.0);
    double* sums = NC > 0 ? fixed_sums : sums_buffer.data();      // sums[k - j]
    double* scaled = NC > 0 ? fixed_scaled : scaled_buffer.data();
    double* x = block + j * rows;
    for (std::size_t i = 0; i < rows; ++i) {
        const double xi = x[i];
        sums[0] += xi * xi;
        for (std::size_t k = j + 1; k < columns; ++k) sums[k - j] += xi * block[k * rows + i];
    }
    const double tail = sums[0];
    if (tail == 0) return;  // nothing below the diagonal: the identity
    const double alpha = top(index(j), index(j));
    const double norm = std::sqrt(alpha * alpha + tail);
    const double beta = alpha >= 0 ? -norm : norm;
    const double tau = (beta - alpha) / beta, divisor = alpha - beta;
    top(index(j), index(j)) = beta;
    // v^T (column k) = top(j, k) + x^T c_k / divisor; the column less tau times that along v.
    for (std::size_t k = j + 1; k < columns; ++k) {
        scaled[k - j] = tau * (top(index(j), index(k)) + sums[k - j] / divisor);
        top(index(j), index(k)) -= scaled[k - j];
    }
    for (std::size_t i = 0; i < rows; ++i) {
        const double vi = x[i] / divisor;
        x[i] = vi;
        for (std::size_t k = j + 1; k < columns; ++k) block[k * rows + i] -= scaled[k - j] * vi;
    }
}

template <std::size_t NC, std::size_t J = 0>
void reduce_block(Matrix& top, double* block, std::size_t rows, std::size_t p, std::size_t columns) {
    if constexpr (NC == 0) {
        for (std::size_t j = 0; j < p; ++j) reflect_column<0, 0>(top, block, rows, j, columns);
    } else if constexpr (J < NC) {
        if (J >= p) return;
        reflect_column<NC, J>(top, block, rows, J, columns);
        reduce_block<NC, J + 1>(top, block, rows, p, columns);
    }
}

void reduce_block_of(Matrix& top, double* block, std::size_t rows, std::size_t p, std::size_t columns) {
    switch (columns) {
        case 1: return reduce_block<1>(top, block, rows, p, columns);
        case 2: return reduce_block<2>(top, block, rows, p, columns);
        case 3: return reduce_block<3>(top, block, rows, p, columns);
        case 4: return reduce_block<4>(top, block, rows, p, columns);
        case 5: return reduce_block<5>(top, block, rows, p, columns);
        case 6: return reduce_block<6>(top, block, rows, p, columns);
        case 7: return reduce_block<7>(top, block, rows, p, columns);
        case 8: return reduce_block<8>(top, block, rows, p, columns);
        default: return reduce_block<0>(top, block, rows, p, columns);
    }
}

// Rows first .. last - 1 of A's columns (where `a` points, each m long)
// and of C reduced into `top`, a block of kQrBlockRows rows at a time.
void reduce_rows(Matrix& top, const double* const* a, std::size_t m, std::size_t first_row, std::size_t last_row,
                 std::size_t p, const Eigen::VectorXi& exponent, const double* c, std::size_t cc) {
    const std::size_t columns = p + cc;
    std::vector<double> block(kQrBlockRows * columns);
    for (std::size_t first = first_row; first < last_row; first += kQrBlockRows) {
        const std::size_t rows = std::min(kQrBlockRows, last_row - first);
        for (std::size_t j = 0; j < p; ++j) {
            const double* from = a[j] + first;
            double* to = block.data() + j * rows;
            const int e = -exponent[index(j)];
            for (std::size_t i = 0; i < rows; ++i) to[i] = times_power_of_two(from[i], e);
        }
        for (std::size_t j = 0; j < cc; ++j)
            std::copy(c + j * m + first, c + j * m + first + rows, block.data() + (p + j) * rows);
        reduce_block_of(top, block.data(), rows, p, columns);
    }
}

// tall_qr with A's columns where `a` points (each m long).  A longer matrix
// is cut into chunks of kQrChunkRows rows, fixed by m alone: each chunk
// reduced to an R of its own (on up to `threads` threads), then those R
// stacked in order and reduced as blocks of p rows; the same bits for any
// number of threads.
TallQr tall_qr_of_columns(const double* const* a, std::size_t m, std::size_t p, const Eigen::VectorXi& exponent,
                          const double* c, std::size_t cc, int threads = 1) {
    const std::size_t columns = p + cc;
    const std::size_t chunks = std::max<std::size_t>(1, (m + kQrChunkRows - 1) / kQrChunkRows);
    Matrix top = Matrix::Zero(index(p), index(columns));
    if (chunks == 1) {
        reduce_rows(top, a, m, 0, m, p, exponent, c, cc);
    } else {
        std::vector<Matrix> tops(chunks, top);
        run_parts(chunks, threads, [&](std::size_t k) {
            reduce_rows(tops[k], a, m, k * kQrChunkRows, std::min(m, (k + 1) * kQrChunkRows), p, exponent, c, cc);
        });
        top = tops[0];
        for (std::size_t k = 1; k < chunks; ++k) reduce_block_of(top, tops[k].data(), p, p, columns);
    }
    TallQr out;
    out.r = top.leftCols(index(p)).triangularView<Eigen::Upper>();
    out.qtc = top.rightCols(index(cc));
    return out;
}

TallQr tall_qr(const double* a, std::size_t m, std::size_t p, const Eigen::VectorXi& exponent, const double* c,
               std::size_t cc, int threads = 1) {
    std::vector<const double*> columns(p);
    for (std::size_t j = 0; j < p; ++j) columns[j] = a + j * m;
    return tall_qr_of_columns(columns.data(), m, p, exponent, c, cc, threads);
}

}  // namespace

std::optional<std::vector<double>> least_squares_qr(std::span<const double> a, std::span<const double> b,
                                                    std::size_t p, int threads) {
    if (!shapes_fit(a, b, p) || !all_finite(b)) return std::nullopt;
    const std::size_t m = b.size();
    const std::optional<Eigen::VectorXi> exponent = column_exponents(a.data(), m, p);
    if (!exponent) return std::nullopt;
    const TallQr tall = tall_qr(a.data(), m, p, *exponent, b.data(), 1, threads);
    Eigen::ColPivHouseholderQR<Matrix> qr(tall.r);
    qr.setThreshold(kDependentColumn);
    if (qr.rank() < index(p)) return std::nullopt;
    return unscaled(qr.solve(Vector(tall.qtc.col(0))), *exponent);
}

std::optional<std::vector<double>> instrumental_qr(std::span<const double> z, std::span<const double> a,
                                                   std::span<const double> b, std::size_t p) {
    return InstrumentalSolver(a, b, p).solve(z);
}

// A scaled to unit columns with b beside it (m by p + 1), and A's exponents.
struct InstrumentalSolver::Prepared {
    Matrix columns;
    Eigen::VectorXi exponent;
};

InstrumentalSolver::InstrumentalSolver(std::span<const double> a, std::span<const double> b, std::size_t p)
    : p_(p), size_(a.size()) {
    if (!shapes_fit(a, b, p) || !all_finite(b)) return;
    const std::size_t m = b.size();
    std::optional<Eigen::VectorXi> exponent = column_exponents(a.data(), m, p);
    if (!exponent) return;
    Matrix columns(index(m), index(p + 1));
    for (std::size_t j = 0; j < p; ++j) {
        const int e = -(*exponent)[index(j)];
        for (std::size_t i = 0; i < m; ++i) columns(index(i), index(j)) = times_power_of_two(a[j * m + i], e);
    }
    columns.col(index(p)) = Eigen::Map<const Vector>(b.data(), index(m));
    prepared_.reset(new Prepared{std::move(columns), std::move(*exponent)});
}

InstrumentalSolver::~InstrumentalSolver() = default;

std::optional<std::vector<double>> InstrumentalSolver::solve(std::span<const double> z, int threads) const {
    if (!prepared_ || z.size() != size_) return std::nullopt;
    const std::size_t p = p_, m = size_ / p;
    const std::optional<Eigen::VectorXi> exponent = column_exponents(z.data(), m, p);
    if (!exponent) return std::nullopt;
    // Q^T applied to A and b with Z = Q R; their first p rows are the projected system.
    const TallQr tall = tall_qr(z.data(), m, p, *exponent, prepared_->columns.data(), p + 1, threads);
    Eigen::ColPivHouseholderQR<Matrix> qr(tall.r);
    qr.setThreshold(kDependentColumn);
    if (qr.rank() < index(p)) return std::nullopt;
    const Matrix projected = tall.qtc.leftCols(index(p));
    Eigen::ColPivHouseholderQR<Matrix> small(projected);
    // As a pivot of elimination below 1e-13 of the largest entry.
    small.setThreshold(1e-13);
    if (small.rank() < index(p)) return std::nullopt;
    return unscaled(small.solve(Vector(tall.qtc.col(index(p)))), prepared_->exponent);
}

double vector_length(std::span<const double> v, double squares) {
    // 2^-900: far above where the squares' underflow could matter.
    if (std::isfinite(squares) && squares > 0x1p-900) return std::sqrt(squares);
    return Eigen::Map<const Vector>(v.data(), index(v.size())).stableNorm();
}

double vector_length(std::span<const double> v) {
    double squares = 0;
    for (const double x : v) squares += x * x;
    return vector_length(v, squares);
}

std::optional<std::vector<double>> reduced_least_squares(std::span<const double> j, std::span<const double> f,
                                                         std::size_t p, int threads) {
    const std::size_t m = f.size(), q = p + 1;
    if (j.size() != m * p) return std::nullopt;
    std::vector<const double*> columns(q);
    Eigen::VectorXi exponent = Eigen::VectorXi::Zero(index(q));
    for (std::size_t c = 0; c < q; ++c) {
        columns[c] = c < p ? j.data() + c * m : f.data();
        const double length = column_length(columns[c], m);
        if (!std::isfinite(length)) return std::nullopt;  // a NaN or an infinity in the column
        if (length > 0) std::frexp(length, &exponent[index(c)]);  // a zero column stays as it is
    }
    const TallQr tall = tall_qr_of_columns(columns.data(), m, q, exponent, nullptr, 0, threads);
    std::vector<double> r(q * q, 0.0);
    for (std::size_t c = 0; c < q; ++c)
        for (std::size_t row = 0; row <= c; ++row) {
            r[c * q + row] = std::ldexp(tall.r(index(row), index(c)), exponent[index(c)]);
            if (!std::isfinite(r[c * q + row])) return std::nullopt;
        }
    return r;
}

std::optional<std::vector<double>> inverse_gram(std::span<const double> j, std::size_t p, double rank_tolerance,
                                                int threads) {
    const std::size_t m = p > 0 ? j.size() / p : 0;
    // Fewer rows than parameters: J^T J is singular, and R has no p rows.
    if (m < p) return std::nullopt;
    const std::optional<Eigen::VectorXi> exponent = column_exponents(j.data(), m, p);
    if (!exponent) return std::nullopt;
    const TallQr tall = tall_qr(j.data(), m, p, *exponent, nullptr, 0, threads);
    const Eigen::ColPivHouseholderQR<Matrix> qr(tall.r);
    Matrix r = qr.matrixQR().triangularView<Eigen::Upper>();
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
    // |z| by hypot_portable: the C libraries' hypot (std::abs of a complex)
    // differs in the last bit from one platform to another.
    for (Eigen::Index i = 0; i < m; ++i) {
        const std::complex<double> z = solver.eigenvalues()[i];
        largest = std::max(largest, hypot_portable(z.real(), z.imag()));
    }
    return largest;
}

}  // namespace tf1::engine
