// Derivatives of the impulse response with respect to b0 and a1, written
// into the work region one at a time.  Each writes exactly w[0 .. n-1]; n >= 1;
// e is the pole factor -a1.
#pragma once

#include <cstddef>

#include "coefficients.h"

namespace tf1::model {

// d h_k / d b0 = e^k.
void write_b0_response(double e, double* w, std::size_t n);

// d h_k / d b1 = 0 at k = 0, e^(k-1) after: the b0 response delayed by one
// sample, never written (its column comes with the b0 column, convolution.h).

// d h_k / d a1 = 0 at k = 0, -b0 at k = 1, -(k-1) e^(k-2) b1 - k e^(k-1) b0 after.
void write_a1_response(const Coefficients& c, double e, double* w, std::size_t n);

}  // namespace tf1::model
