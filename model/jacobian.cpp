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

    write_b0_response(e, w, n);
    convolve_in_parts(kernel, Convolution{w, u, nullptr, jac, three ? jac + n : nullptr, n}, threads);

    write_a1_response(c, e, w, n);
    convolve_in_parts(kernel, Convolution{w, u, nullptr, jac + (three ? 2 * n : n), nullptr, n}, threads);
}

}  // namespace tf1::model
