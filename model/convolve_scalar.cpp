#include "convolution.h"

namespace tf1::model {

void convolve_scalar(const Convolution& c, std::size_t first, std::size_t last) {
    const double* w = c.w;
    const double* u = c.u;
    if (c.delayed && first == 0 && first < last) c.delayed[0] = 0.0 * u[0] + 0.0;
    for (std::size_t i = first; i < last; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j <= i; ++j) s = w[i - j] * u[j] + s;
        // -0.0 - +0.0 and s - 0.0 in round-down are not s, so a missing y is
        // not the same as a zero one.
        c.out[i] = c.y ? s - c.y[i] : s;
        if (c.delayed && i + 1 < c.n) c.delayed[i + 1] = 0.0 * u[i + 1] + s;
    }
}

}  // namespace tf1::model
