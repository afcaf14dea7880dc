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

namespace tf1::model {

using ConvolveKernel = void (*)(const double* w, const double* u, const double* y,
                                double* out, std::size_t n);

// The plain loop of the definition; the reference every other kernel matches.
void convolve_scalar(const double* w, const double* u, const double* y, double* out,
                     std::size_t n);

#if defined(__i386__) || defined(__x86_64__)
// Vector kernels (convolve_blocked.h explains the blocking).  The AVX2 kernel
// may run only where cpu_supports_avx2() says so.
void convolve_sse2(const double* w, const double* u, const double* y, double* out,
                   std::size_t n);
void convolve_avx2(const double* w, const double* u, const double* y, double* out,
                   std::size_t n);
#endif

// The one place that chooses a kernel: the fastest one the processor runs
// for `columns` convolutions of n samples.  Called once per exported call.
ConvolveKernel choose_convolve_kernel(std::size_t n, std::size_t columns);

}  // namespace tf1::model
