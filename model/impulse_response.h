// The model's impulse response, written into the work region.
#pragma once

#include <cstddef>

#include "coefficients.h"

namespace tf1::model {

// w[0] = b0 (bit for bit), w[1] = b1 - a1*b0, w[k] = w[k-1] * (-a1).
// Writes exactly w[0 .. n-1]; n >= 1.
void write_impulse_response(const Coefficients& c, double* w, std::size_t n);

}  // namespace tf1::model
