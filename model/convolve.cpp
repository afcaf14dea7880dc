/*
 * Hands a whole series of n outputs to the scalar kernel.
 */
#include "convolution.h"

namespace tf1::model {

void convolve(const double* w, const double* u, const double* y, double* out,
              std::size_t n) {
    convolve_scalar(w, u, y, out, n);
}

}  // namespace tf1::model
