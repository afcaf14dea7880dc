/*
 * Writes the impulse response into w first, since the band choice and the convolution both take
 * it; passing y makes each output the convolved sum minus the observation.
 */
#include "band.h"
#include "convolve_in_parts.h"
#include "impulse_response.h"
#include "kernel_table.h"
#include "model.h"
#include "pole_recurrence.h"

namespace tf1::model {

void compute_residual(const Coefficients& c, std::size_t n, const double* u,
                      const double* y, double* w, double* resid) {
    write_impulse_response(c, w, n);
    const Band band = choose_band(pole_factor(c.a1), w, n);
    const Convolution conv{w, u, y, resid, nullptr, n, band.lags, band.tail};
    convolve(choose_convolve_kernel(n, 1), conv, threads_for_call(n));
}

}  // namespace tf1::model
