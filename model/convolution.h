// Causal convolution of a series in the work region with the input series:
//
//   out[i] = s_i - y[i]   (or s_i when y is null),
//   s_i    = sum_(j=0..i) w[i-j] * u[j],
//
// each sum started at +0.0 and taken in increasing j, every product rounded
// before it is added.  Every kernel gives these values bit for bit; they
// differ only in speed.  Reads w[0..n-1], u[0..n-1], y[0..n-1]; writes
// out[0..n-1] and nothing else, never reading it.
#pragma once

#include <cstddef>

#include "platform.h"

namespace tf1::model {

using ConvolveKernel = void (*)(const double* w, const double* u, const double* y,
                                double* out, std::size_t n);

// The plain loop of the definition; the reference every other kernel matches.
void convolve_scalar(const double* w, const double* u, const double* y, double* out,
                     std::size_t n);

#if TF1_X86
// Vector kernels (convolve_blocked.h explains the blocking).  kernel_table.h
// lists them with what each needs and from which length it is chosen.
void convolve_sse2(const double* w, const double* u, const double* y, double* out,
                   std::size_t n);
void convolve_avx2(const double* w, const double* u, const double* y, double* out,
                   std::size_t n);
#endif

}  // namespace tf1::model
