// Plug-ins that are deliberately wrong, for testing the host: the real
// residual with a Jacobian whose a1 column is 10% off (TF1_FAULT_WRONG_A1),
// or the residual alone, without dlldfunc1 (TF1_FAULT_NO_JACOBIAN).
#include <cstddef>
#include <cstdint>

#include "coefficients.h"
#include "model.h"

namespace {

tf1::model::Coefficients coefficients(const std::int32_t* npar, const double* params) {
    if (*npar == 2) return {params[0], 0.0, params[1]};
    return {params[0], params[1], params[2]};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllfunc1(const std::int32_t* nobs, const std::int32_t* npar,
                                                                const double* params, double* data, double* resid) {
    if (*nobs <= 0) return;
    const std::size_t n = static_cast<std::size_t>(*nobs);
    tf1::model::compute_residual(coefficients(npar, params), n, data, data + n, data + 2 * n, resid);
}

#if defined(TF1_FAULT_WRONG_A1)
extern "C" __attribute__((visibility("default"))) void dlldfunc1(const std::int32_t* nobs, const std::int32_t* npar,
                                                                 const double* params, double* data, double* jac) {
    if (*nobs <= 0) return;
    const std::size_t n = static_cast<std::size_t>(*nobs);
    const tf1::model::Form form = *npar == 2 ? tf1::model::Form::two_parameter : tf1::model::Form::three_parameter;
    tf1::model::compute_jacobian(coefficients(npar, params), form, n, data, data + 2 * n, jac);
    double* a1_column = jac + (form == tf1::model::Form::two_parameter ? 1 : 2) * n;
    for (std::size_t i = 0; i < n; ++i) a1_column[i] *= 1.1;
}
#endif
