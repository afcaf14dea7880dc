#include "kernel_table.h"
#include "impulse_response.h"
#include "model.h"

namespace tf1::model {

void compute_residual(const Coefficients& c, std::size_t n, const double* u,
                      const double* y, double* w, double* resid) {
    write_impulse_response(c, w, n);
    choose_convolve_kernel(n, 1)(w, u, y, resid, n);
}

}  // namespace tf1::model
