#include "band.h"
#include "convolution.h"

namespace tf1::model {

void convolve_scalar(const Convolution& c, std::size_t first, std::size_t last) {
    const double* w = c.w;
    const double* u = c.u;
    if (c.delayed && first == 0 && first < last) c.delayed[0] = 0.0 * u[0] + 0.0;
    // Without a band, the plain loop of the definition alone: one copy of
    // it, so that every output hands the adder its operands in the same
    // order (which NaN a sum of two NaNs gives depends on that order).
    const bool banded = c.band_lags != 0;
    PrefixMagnitude prefix{c.prefix_seen, c.prefix_largest};
    for (std::size_t i = first; i < last; ++i) {
        double s = 0.0;
        if (banded) {
            // The band where it gives the same bits (band.h); the outputs it
            // gives are finite, so every NaN comes from the plain loop.
            s = banded_or_full_sum(c, i, prefix);
        } else {
            for (std::size_t j = 0; j <= i; ++j) s = w[i - j] * u[j] + s;
        }
        // -0.0 - +0.0 and s - 0.0 in round-down are not s, so a missing y is
        // not the same as a zero one.
        c.out[i] = c.y ? s - c.y[i] : s;
        if (c.delayed && i + 1 < c.n) c.delayed[i + 1] = 0.0 * u[i + 1] + s;
    }
}

}  // namespace tf1::model
