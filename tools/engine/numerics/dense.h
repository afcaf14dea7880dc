// Small dense linear algebra on the engine's own arrays, computed by Eigen:
// the least-squares and instrumental-variable solves by QR, the inverse
// Gram matrix (J^T J)^-1 of a Jacobian, quadratic forms and sandwich
// products.  Matrices are std::vector<double>: tall ones (m by p, m the
// samples) column-major as the plug-in writes its Jacobian, square ones
// (p by p) row-major as the reports read them.  Eigen stays inside this
// module's source file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tf1::engine {

// A column is taken as dependent on the earlier ones when its pivot in a
// column-pivoting QR of columns scaled to unit size is at most this
// fraction of the largest pivot.
inline constexpr double kDependentColumn = 1e-12;

// The QRs of tall matrices below reduce them in blocks of this many rows
// (the R of the rows so far stacked on the next block, reduced again: one
// pass over the matrix, each block in cache), then pivot and decide the
// rank on the small R, which has the matrix's column norms.
inline constexpr std::size_t kQrBlockRows = 256;
// A matrix of more rows is reduced in chunks of this many (each chunk's R
// of its own, on threads where the caller allows them; then the chunks' R
// reduced in order): fixed, so that the bits do not depend on the threads.
inline constexpr std::size_t kQrChunkRows = 65536;

// The x of least |A x - b|, A m by p column-major (m >= p), by Householder
// QR with column pivoting.  Each column is first scaled by a power of two
// (exact) to a length in [0.5, 1), so that regressors of very different
// sizes are judged by their directions.  nullopt when A is rank deficient
// or anything is not finite.
// threads: how many a long A's chunks may be reduced on (kQrChunkRows;
// the same bits for any number).
std::optional<std::vector<double>> least_squares_qr(std::span<const double> a, std::span<const double> b,
                                                    std::size_t p, int threads = 1);

// The instrumental-variable solution of Z^T A x = Z^T b, Z and A m by p
// column-major, without forming Z^T A: with Z = Q R, it is the p by p system
// (Q^T A) x = Q^T b, itself solved by QR.  nullopt when Z or Q^T A is rank
// deficient or anything is not finite.
std::optional<std::vector<double>> instrumental_qr(std::span<const double> z, std::span<const double> a,
                                                   std::span<const double> b, std::size_t p);

// instrumental_qr for one A and b and instruments that change (the
// refinement's iterations): A's scaling and b are prepared once, and each
// solve(z) gives instrumental_qr(z, a, b, p) bit for bit.
class InstrumentalSolver {
public:
    InstrumentalSolver(std::span<const double> a, std::span<const double> b, std::size_t p);
    ~InstrumentalSolver();
    InstrumentalSolver(const InstrumentalSolver&) = delete;
    InstrumentalSolver& operator=(const InstrumentalSolver&) = delete;

    std::optional<std::vector<double>> solve(std::span<const double> z, int threads = 1) const;

private:
    struct Prepared;
    std::unique_ptr<Prepared> prepared_;  // null when A or b cannot be used
    std::size_t p_, size_;                // p and the size of A
};

// |v|: from its plain sum of squares where that can neither overflow nor
// lose its precision to underflow, else by Eigen's stableNorm (NaN or
// infinite when an entry is).  squares: that sum, where the caller has it
// (the terms added from the first up).
double vector_length(std::span<const double> v);
double vector_length(std::span<const double> v, double squares);

// The least squares of |J d + f| over d (J m by p column-major, f m long)
// as a system of p + 1 rows with the same |J d + f| for every d: the R of
// the Householder QR of [J f], p + 1 by p + 1, column-major, upper
// triangular; its first p columns stand for J (with J's column norms), its
// last for f (with f's length).  One pass over J and f in blocks of rows,
// each column scaled by a power of two for the sums and scaled back
// (exact); nullopt when anything is not finite.
// threads: how many the chunks may be reduced on (the same bits for any).
std::optional<std::vector<double>> reduced_least_squares(std::span<const double> j, std::span<const double> f,
                                                         std::size_t p, int threads = 1);

// (J^T J)^-1, p by p row-major, from a column-pivoting QR of J (m by p,
// column-major, finite) and MINPACK's covar on its R.  Columns are scaled
// by powers of two as above, and the result scaled back exactly.  nullopt
// when a column is zero or a diagonal entry of R is at most
// rank_tolerance times the first.  threads as for reduced_least_squares.
std::optional<std::vector<double>> inverse_gram(std::span<const double> j, std::size_t p, double rank_tolerance,
                                                int threads = 1);

// x^T C x, C p by p row-major.
double quadratic_form(std::span<const double> x, std::span<const double> c);

// A S A^T, A and S symmetric p by p row-major: symmetric bit for bit (each
// entry below the diagonal is the one above it), as a covariance must be.
std::vector<double> sandwich(std::span<const double> a, std::span<const double> s, std::size_t p);

// r^T R^-1 r for R symmetric positive definite (m by m, row-major), by the
// Cholesky factor R = L L^T: |L^-1 r|^2.  nullopt when a squared pivot of L
// is not above pivot_floor times R's first diagonal entry (R singular to
// working precision) or anything is not finite.
std::optional<double> inverse_quadratic_form(std::span<const double> r_matrix, std::span<const double> r,
                                             double pivot_floor);

// The largest modulus of the roots of z^m + c_1 z^(m-1) + ... + c_m
// (c = c_1 .. c_m), the eigenvalues of its companion matrix; nullopt when
// anything is not finite or the eigenvalues are not found.
std::optional<double> largest_root_modulus(std::span<const double> c);

}  // namespace tf1::engine
