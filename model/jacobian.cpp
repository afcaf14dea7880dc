#include "band.h"
#include "convolve_in_parts.h"
#include "derivative_responses.h"
#include "kernel_table.h"
#include "model.h"
#include "pole_recurrence.h"

namespace tf1::model {

void compute_jacobian(const Coefficients& c, Form form, std::size_t n, const double* u,
                      double* w, double* jac) {
    const double e = pole_factor(c.a1);
    // Two convolutions in either form: the b1 response is the b0 response
    // delayed by one sample, so its column comes with the b0 column
    // (convolution.h) and costs n stores more, not n(n+1)/2 terms.
    const ConvolveKernel kernel = choose_convolve_kernel(n, 2);
    const unsigned threads = threads_for_call(n);  // asked once for both
    const bool three = form == Form::three_parameter;

    // Each column its own band: the a1 response, k e^(k-1) b0 and the like,
    // decays more slowly than e^k and keeps more lags.
    write_b0_response(e, w, n);
    const Band b0 = choose_band(e, w, n);
    convolve(kernel, Convolution{w, u, nullptr, jac, three ? jac + n : nullptr, n, b0.lags, b0.tail}, threads);

    write_a1_response(c, e, w, n);
    const Band a1 = choose_band(e, w, n);
    convolve(kernel, Convolution{w, u, nullptr, jac + (three ? 2 * n : n), nullptr, n, a1.lags, a1.tail}, threads);
}

}  // namespace tf1::model
