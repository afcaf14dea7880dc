// The model computed by the literal loops of its definition, with the same
// argument block as the plug-in: the baseline that the kernels are measured
// against in the same run.
#pragma once

#include <cstdint>

namespace tf1::bench {

void literal_residual(const std::int32_t* nobs, const std::int32_t* npar, const double* params,
                      double* data, double* resid);
void literal_jacobian(const std::int32_t* nobs, const std::int32_t* npar, const double* params,
                      double* data, double* jac);

}  // namespace tf1::bench
