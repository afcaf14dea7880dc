// The QRs of tall matrices, made in blocks of rows, against Eigen's
// column-pivoting QR of the whole matrix: the inverse Gram matrix, the
// least-squares and the instrumental-variable solutions agree to rounding,
// and so do the decisions (rank deficient, zero or non-finite columns), for
// lengths on either side of the block's and for columns of any size.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/QR>

#include <cmath>
#include <cstring>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "numerics/dense.h"

namespace tf1::engine {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

Eigen::Index index(std::size_t i) { return static_cast<Eigen::Index>(i); }

// A deterministic m by p matrix: an ARX-like regressor set, columns of a
// slow wave, a fast one and a pseudo-random one, the last made close to a
// combination of the others by `closeness` (0: independent).
std::vector<double> columns(std::size_t m, std::size_t p, double closeness) {
    std::vector<double> a(m * p);
    unsigned state = 12345;
    for (std::size_t j = 0; j < p; ++j)
        for (std::size_t i = 0; i < m; ++i) {
            state = state * 1103515245u + 12345u;
            const double noise = static_cast<double>((state >> 8) & 0xffff) / 65536.0 - 0.5;
            const double t = static_cast<double>(i);
            a[j * m + i] = std::sin(0.01 * t * static_cast<double>(j + 1)) + noise + 0.3 * static_cast<double>(j);
        }
    if (p >= 2)
        for (std::size_t i = 0; i < m; ++i)
            a[(p - 1) * m + i] = (1 - closeness) * a[(p - 1) * m + i] + closeness * (a[i] + 2 * a[m + i]);
    return a;
}

std::vector<double> rhs(const std::vector<double>& a, std::size_t m) {
    std::vector<double> b(m);
    for (std::size_t i = 0; i < m; ++i) b[i] = a[i] - 0.5 * a[(a.size() / m - 1) * m + i] + 0.01 * std::cos(3.0 * static_cast<double>(i));
    return b;
}

// Eigen's QR of the whole matrix, the columns as they stand.
Matrix whole(const std::vector<double>& a, std::size_t p) {
    return Eigen::Map<const Matrix>(a.data(), index(a.size() / p), index(p));
}

std::optional<std::vector<double>> eigen_least_squares(const std::vector<double>& a, const std::vector<double>& b,
                                                       std::size_t p) {
    Eigen::ColPivHouseholderQR<Matrix> qr(whole(a, p));
    qr.setThreshold(kDependentColumn);
    if (qr.rank() < index(p)) return std::nullopt;
    const Vector x = qr.solve(Eigen::Map<const Vector>(b.data(), index(b.size())));
    return std::vector<double>(x.data(), x.data() + x.size());
}

// (J^T J)^-1 from Eigen's QR: R^-1 R^-T, permuted back.
std::vector<double> eigen_inverse_gram(const std::vector<double>& j, std::size_t p) {
    const Eigen::ColPivHouseholderQR<Matrix> qr(whole(j, p));
    const Matrix r = qr.matrixQR().topRows(index(p)).triangularView<Eigen::Upper>();
    const Matrix rinv = r.triangularView<Eigen::Upper>().solve(Matrix::Identity(index(p), index(p)));
    const Matrix inner = rinv * rinv.transpose();
    const Matrix c = qr.colsPermutation() * inner * qr.colsPermutation().transpose();
    std::vector<double> out(p * p);
    for (std::size_t row = 0; row < p; ++row)
        for (std::size_t col = 0; col < p; ++col) out[row * p + col] = c(index(row), index(col));
    return out;
}

// The instrumental-variable solution of Z^T A x = Z^T b by Eigen's QR of Z.
std::vector<double> eigen_instrumental(const std::vector<double>& z, const std::vector<double>& a,
                                       const std::vector<double>& b, std::size_t p) {
    const Eigen::ColPivHouseholderQR<Matrix> qr(whole(z, p));
    Matrix qa = whole(a, p);
    Vector qb = Eigen::Map<const Vector>(b.data(), index(b.size()));
    qa.applyOnTheLeft(qr.householderQ().adjoint());
    qb.applyOnTheLeft(qr.householderQ().adjoint());
    const Vector x = Eigen::ColPivHouseholderQR<Matrix>(qa.topRows(index(p))).solve(Vector(qb.head(index(p))));
    return std::vector<double>(x.data(), x.data() + x.size());
}

double relative_gap(const std::vector<double>& got, const std::vector<double>& want) {
    double gap = 0, size = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        gap = std::max(gap, std::abs(got[i] - want[i]));
        size = std::max(size, std::abs(want[i]));
    }
    return gap / size;
}

TEST(TallQr, AgreesWithTheWholeMatrixsQrAroundTheBlockLength) {
    struct Case {
        std::size_t p;
        double closeness;   // the last column this close to a combination of the others
        double tolerance;   // relative, of the inverse Gram matrix and the solutions
    };
    const Case cases[] = {{1, 0, 1e-14}, {2, 0, 1e-13}, {3, 0, 1e-13}, {6, 0, 1e-12},
                          {3, 1 - 1e-6, 1e-6},  // ill-conditioned: a condition number near 1e6
                          {4, 1 - 1e-9, 1e-3}};
    const std::size_t b = kQrBlockRows;
    for (const Case& c : cases)
        for (const std::size_t m : {c.p, c.p + 1, std::size_t{17}, b - 1, b, b + 1, b + c.p, 2 * b - 1, 2 * b, 2 * b + 1,
                                    5 * b + 3, std::size_t{4000}}) {
            if (m < c.p) continue;
            SCOPED_TRACE(testing::Message() << "p " << c.p << " m " << m << " closeness " << c.closeness);
            const std::vector<double> a = columns(m, c.p, c.closeness), y = rhs(a, m);
            if (m > c.p) {
                const auto x = least_squares_qr(a, y, c.p);
                const auto want = eigen_least_squares(a, y, c.p);
                ASSERT_EQ(x.has_value(), want.has_value());
                if (x) {
                    EXPECT_LT(relative_gap(*x, *want), c.tolerance);
                }
            }
            const auto g = inverse_gram(a, c.p, 1e-14);
            ASSERT_TRUE(g);
            EXPECT_LT(relative_gap(*g, eigen_inverse_gram(a, c.p)), c.tolerance);
            // Instruments: the regressors with their last column smoothed.
            std::vector<double> z = a;
            for (std::size_t i = 1; i < m; ++i) z[(c.p - 1) * m + i] = 0.5 * (a[(c.p - 1) * m + i] + a[(c.p - 1) * m + i - 1]);
            const auto iv = instrumental_qr(z, a, y, c.p);
            ASSERT_TRUE(iv);
            EXPECT_LT(relative_gap(*iv, eigen_instrumental(z, a, y, c.p)), 10 * c.tolerance);
        }
}

// Scaling a column by a power of two scales the results exactly (the
// columns are brought to unit length first), down to 2^-600 and up to 2^600.
TEST(TallQr, ColumnsOfAnySizeAreJudgedByTheirDirections) {
    const std::size_t m = 3 * kQrBlockRows + 5, p = 3;
    const std::vector<double> a = columns(m, p, 0), y = rhs(a, m);
    const auto g = inverse_gram(a, p, 1e-14);
    const auto x = least_squares_qr(a, y, p);
    ASSERT_TRUE(g && x);
    for (const int e : {-600, -80, 1, 90, 600}) {
        SCOPED_TRACE(e);
        std::vector<double> scaled = a;
        for (std::size_t i = 0; i < m; ++i) scaled[m + i] = std::ldexp(scaled[m + i], e);  // column 1
        const auto gs = inverse_gram(scaled, p, 1e-14);
        const auto xs = least_squares_qr(scaled, y, p);
        ASSERT_TRUE(gs && xs);
        for (std::size_t r = 0; r < p; ++r) {
            EXPECT_EQ((*xs)[r], std::ldexp((*x)[r], r == 1 ? -e : 0));
            for (std::size_t col = 0; col < p; ++col)
                EXPECT_EQ((*gs)[r * p + col], std::ldexp((*g)[r * p + col], -(r == 1 ? e : 0) - (col == 1 ? e : 0)));
        }
    }
}

// What cannot be solved says so: dependent columns (in one block or split
// across blocks), a zero column, a NaN or an infinity anywhere.
TEST(TallQr, RankDeficientZeroAndNonFiniteInputsGiveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::size_t p = 3;
    for (const std::size_t m : {std::size_t{5}, kQrBlockRows, kQrBlockRows + 1, 3 * kQrBlockRows + 7}) {
        SCOPED_TRACE(m);
        const std::vector<double> a = columns(m, p, 0), y = rhs(a, m);
        std::vector<double> dependent = a;
        for (std::size_t i = 0; i < m; ++i) dependent[2 * m + i] = a[i] + 2 * a[m + i];
        EXPECT_FALSE(least_squares_qr(dependent, y, p));
        EXPECT_FALSE(inverse_gram(dependent, p, 1e-10));
        EXPECT_FALSE(instrumental_qr(dependent, a, y, p));  // dependent instruments
        EXPECT_FALSE(instrumental_qr(a, dependent, y, p));  // Q^T A singular
        EXPECT_FALSE(eigen_least_squares(dependent, y, p));
        std::vector<double> zero = a;
        for (std::size_t i = 0; i < m; ++i) zero[m + i] = 0;
        EXPECT_FALSE(least_squares_qr(zero, y, p));
        EXPECT_FALSE(inverse_gram(zero, p, 1e-10));
        for (const double bad : {nan, inf, -inf})
            for (const std::size_t at : {std::size_t{0}, m - 1, 2 * m + m / 2}) {
                std::vector<double> broken = a, broken_y = y;
                broken[at] = bad;
                broken_y[at % m] = bad;
                EXPECT_FALSE(least_squares_qr(broken, y, p));
                EXPECT_FALSE(least_squares_qr(a, broken_y, p));
                EXPECT_FALSE(inverse_gram(broken, p, 1e-10));
                EXPECT_FALSE(instrumental_qr(broken, a, y, p));
                EXPECT_FALSE(instrumental_qr(a, broken, y, p));
                EXPECT_FALSE(instrumental_qr(a, a, broken_y, p));
            }
    }
}

// The reduced system of a least-squares step: for any step d, |J d + f|
// from its p + 1 rows is that of the m rows, to rounding, at lengths around
// the block's and at scales that would overflow or underflow the plain
// squares; a zero column (a parameter without effect, a residual of zero)
// is kept as zero; anything not finite gives nothing.
TEST(TallQr, TheReducedSystemGivesEveryStepsResidualLength) {
    const std::size_t p = 3, q = p + 1;
    for (const std::size_t m : {std::size_t{4}, std::size_t{255}, std::size_t{257}, std::size_t{3001}})
        for (const double scale : {1.0, 0x1p600, 0x1p-600}) {
            SCOPED_TRACE(testing::Message() << "m " << m << " scale " << scale);
            std::vector<double> j = columns(m, p, 0.0), f = rhs(j, m);
            for (double& v : j) v *= scale;
            const std::optional<std::vector<double>> r = reduced_least_squares(j, f, p);
            ASSERT_TRUE(r);
            ASSERT_EQ(r->size(), q * q);
            for (std::size_t c = 0; c < q; ++c)
                for (std::size_t row = c + 1; row < q; ++row) EXPECT_EQ((*r)[c * q + row], 0.0);  // upper triangular
            for (const std::vector<double>& step : {std::vector<double>{0, 0, 0}, std::vector<double>{1, -2, 0.5},
                                                    std::vector<double>{-0.3, 0.1, 4}}) {
                long double full = 0, reduced = 0;
                for (std::size_t i = 0; i < m; ++i) {
                    long double v = f[i];
                    for (std::size_t c = 0; c < p; ++c) v += static_cast<long double>(j[c * m + i]) * (step[c] / scale);
                    full += v * v;
                }
                for (std::size_t row = 0; row < q; ++row) {
                    long double v = (*r)[p * q + row];
                    for (std::size_t c = 0; c < p; ++c) v += static_cast<long double>((*r)[c * q + row]) * (step[c] / scale);
                    reduced += v * v;
                }
                EXPECT_NEAR(static_cast<double>(std::sqrt(reduced) / std::sqrt(full)), 1.0, 1e-12);
            }
        }
    // A column of zeros and a residual of zeros.
    const std::size_t m = 300;
    std::vector<double> j = columns(m, p, 0.0), f(m, 0.0);
    std::fill(j.begin() + m, j.begin() + 2 * m, 0.0);
    const std::optional<std::vector<double>> r = reduced_least_squares(j, f, p);
    ASSERT_TRUE(r);
    for (std::size_t row = 0; row < q; ++row) {
        EXPECT_EQ((*r)[1 * q + row], 0.0);
        EXPECT_EQ((*r)[p * q + row], 0.0);
    }
    for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        std::vector<double> broken_j = j, broken_f = rhs(j, m);
        broken_j[5] = bad;
        EXPECT_FALSE(reduced_least_squares(broken_j, f, p));
        broken_f[m - 1] = bad;
        EXPECT_FALSE(reduced_least_squares(j, broken_f, p));
    }
}

// A matrix longer than a chunk: its chunks' R reduced in order agree with
// the whole matrix's QR to rounding, and give the same bits on any number
// of threads, one chunk and a part, several and a few rows past them.
TEST(TallQr, ChunksOfRowsGiveTheSameBitsOnAnyNumberOfThreads) {
    const std::size_t p = 3, c = kQrChunkRows;
    for (const std::size_t m : {c, c + 1, c + 7, 3 * c + kQrBlockRows + 2}) {
        SCOPED_TRACE(testing::Message() << "m " << m);
        const std::vector<double> a = columns(m, p, 0.0), f = rhs(a, m);
        const auto g1 = inverse_gram(a, p, 1e-14, 1);
        ASSERT_TRUE(g1);
        EXPECT_LT(relative_gap(*g1, eigen_inverse_gram(a, p)), 1e-12);
        const auto r1 = reduced_least_squares(a, f, p, 1);
        ASSERT_TRUE(r1);
        for (const int threads : {2, 4, 7}) {
            const auto g = inverse_gram(a, p, 1e-14, threads);
            const auto r = reduced_least_squares(a, f, p, threads);
            ASSERT_TRUE(g && r);
            EXPECT_EQ(std::memcmp(g->data(), g1->data(), g1->size() * sizeof(double)), 0) << threads << " threads";
            EXPECT_EQ(std::memcmp(r->data(), r1->data(), r1->size() * sizeof(double)), 0) << threads << " threads";
        }
        // The reduced system's residual length is the record's.
        long double squares = 0;
        for (const double v : f) squares += static_cast<long double>(v) * v;
        long double reduced = 0;
        for (std::size_t row = 0; row <= p; ++row) reduced += static_cast<long double>((*r1)[p * (p + 1) + row]) * (*r1)[p * (p + 1) + row];
        EXPECT_NEAR(static_cast<double>(std::sqrt(reduced / squares)), 1.0, 1e-12);
    }
}

}  // namespace
}  // namespace tf1::engine
