#include "convolve_in_parts.h"
#include "impulse_response.h"
#include "kernel_table.h"
#include "model.h"

namespace tf1::model {

void compute_residual(const Coefficients& c, std::size_t n, const double* u,
                      const double* y, double* w, double* resid) {
    write_impulse_response(c, w, n);
    convolve(choose_convolve_kernel(n, 1), Convolution{w, u, y, resid, nullptr, n});
}

}  // namespace tf1::model
