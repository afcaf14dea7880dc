// The two exported functions: read the argument block, hand it to the model.
#include "../include/tf1.h"
#include "../model/model.h"
#include "call_frame.h"

extern "C" {

// The model writes to the last third of data as well as to resid, so concurrent calls need
// separate data blocks.
TF1_API void TF1_CALL dllfunc1(const int32_t* nobs, const int32_t* npar,
                               const double* params, double* data, double* resid) {
    const std::size_t n = tf1::module::read_sample_count(nobs);
    if (n == 0) return;
    // With n = 4, u starts at data[0], y at data[4] and w at data[8].
    const tf1::module::CallFrame f = tf1::module::read_call_frame(n, npar, params, data);
    tf1::model::compute_residual(f.coefficients, f.n, f.u, f.y, f.w, resid);
}

TF1_API void TF1_CALL dlldfunc1(const int32_t* nobs, const int32_t* npar,
                                const double* params, double* data, double* jac) {
    const std::size_t n = tf1::module::read_sample_count(nobs);
    if (n == 0) return;
    const tf1::module::CallFrame f = tf1::module::read_call_frame(n, npar, params, data);
    // The form is passed because b1 = 0.0 may also come from a three-parameter call; y is not
    // needed.
    tf1::model::compute_jacobian(f.coefficients, f.form, f.n, f.u, f.w, jac);
}

}  // extern "C"
