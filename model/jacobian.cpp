#include "kernel_table.h"
#include "derivative_responses.h"
#include "model.h"
#include "pole_recurrence.h"

namespace tf1::model {

void compute_jacobian(const Coefficients& c, Form form, std::size_t n, const double* u,
                      double* w, double* jac) {
    const double e = pole_factor(c.a1);
    const ConvolveKernel convolve =
        choose_convolve_kernel(n, form == Form::three_parameter ? 3 : 2);
    double* column = jac;

    write_b0_response(e, w, n);
    convolve(w, u, nullptr, column, n);
    column += n;

    if (form == Form::three_parameter) {
        write_b1_response(e, w, n);
        convolve(w, u, nullptr, column, n);
        column += n;
    }

    write_a1_response(c, e, w, n);
    convolve(w, u, nullptr, column, n);
}

}  // namespace tf1::model
