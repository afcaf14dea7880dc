#include "convolution.h"

namespace tf1::model {

void convolve_scalar(const double* w, const double* u, const double* y, double* out,
                     std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j <= i; ++j) s = w[i - j] * u[j] + s;
        // -0.0 - +0.0 and s - 0.0 in round-down are not s, so a missing y is
        // not the same as a zero one.
        out[i] = y ? s - y[i] : s;
    }
}

}  // namespace tf1::model
