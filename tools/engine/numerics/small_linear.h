// Dense solves of the tiny systems the fitting needs (at most 3 unknowns).
#pragma once

#include <optional>
#include <vector>

namespace tf1::engine {

// Solves A x = b (A row-major, k by k) by Gaussian elimination with partial
// pivoting; nullopt when A is singular or the result is not finite.
std::optional<std::vector<double>> solve_linear(std::vector<double> a, std::vector<double> b);

// The instrumental-variable solution of Z^T Phi theta = Z^T y, with Z and Phi
// m by p (column-major) and y of length m, computed without forming Z^T Phi:
// with Z = QR (Householder), it is (Q^T Phi) theta = Q^T y, p by p.  When
// Z = Phi, Q^T Phi = R and theta is the least-squares solution of
// Phi theta = y by QR.  Columns are scaled to unit length first, so that
// regressors of very different sizes (the growing output of an unstable
// system beside the input) are judged by their directions.  nullopt when Z
// or Q^T Phi is rank deficient or anything is not finite.
std::optional<std::vector<double>> solve_instrumental(std::vector<double> z, std::vector<double> phi,
                                                      std::vector<double> y, std::size_t p);

}  // namespace tf1::engine
