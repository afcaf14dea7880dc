// The model written plainly from its definition, step by step, with the
// plug-in's argument block and no code shared with the library: what the
// tests check every result against, and the literal loops that the
// benchmarks measure the plug-in against in the same run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tf1::plain {

// out[i] = s_i - y[i] (s_i when y is null), s_i = sum_(j=0..i) w[i-j]*u[j]
// from +0.0 in increasing j, each product rounded before it is added.
void convolve(const double* w, const double* u, const double* y, double* out, std::size_t n);

// dllfunc1 and dlldfunc1, literally.
void residual(const std::int32_t* nobs, const std::int32_t* npar, const double* params,
              double* data, double* resid);
void jacobian(const std::int32_t* nobs, const std::int32_t* npar, const double* params,
              double* data, double* jac);

}  // namespace tf1::plain
