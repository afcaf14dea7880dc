// The two computations behind the exported functions.  n >= 1; u, y and w are
// the three series of the caller's data block.
#pragma once

#include <cstddef>

#include "coefficients.h"

namespace tf1::model {

// Fills w with the impulse response and resid[0..n-1] with model output
// minus observation.
void compute_residual(const Coefficients& c, std::size_t n, const double* u,
                      const double* y, double* w, double* resid);

// Fills the 2n (two-parameter form) or 3n values of the column-major Jacobian;
// w is left holding the derivative response of a1.  Never reads y.
void compute_jacobian(const Coefficients& c, Form form, std::size_t n, const double* u,
                      double* w, double* jac);

}  // namespace tf1::model
