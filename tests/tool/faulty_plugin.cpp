// Plug-ins that are deliberately wrong, for testing the host: the real
// residual with a Jacobian whose a1 column is 10% off (TF1_FAULT_WRONG_A1),
// or the residual alone, without dlldfunc1 (TF1_FAULT_NO_JACOBIAN).
#include <cstddef>
#include <cstdint>

#include "call_frame.h"
#include "model.h"

using tf1::module::CallFrame;
using tf1::module::read_call_frame;

extern "C" __attribute__((visibility("default"))) void dllfunc1(const std::int32_t* nobs, const std::int32_t* npar,
                                                                const double* params, double* data, double* resid) {
    const CallFrame f = read_call_frame(nobs, npar, params, data);
    if (f.n == 0) return;
    tf1::model::compute_residual(f.coefficients, f.n, f.u, f.y, f.w, resid);
}

#if defined(TF1_FAULT_WRONG_A1)
extern "C" __attribute__((visibility("default"))) void dlldfunc1(const std::int32_t* nobs, const std::int32_t* npar,
                                                                 const double* params, double* data, double* jac) {
    const CallFrame f = read_call_frame(nobs, npar, params, data);
    if (f.n == 0) return;
    tf1::model::compute_jacobian(f.coefficients, f.form, f.n, f.u, f.w, jac);
    double* a1_column = jac + (f.form == tf1::model::Form::two_parameter ? 1 : 2) * f.n;
    for (std::size_t i = 0; i < f.n; ++i) a1_column[i] *= 1.1;
}
#endif
