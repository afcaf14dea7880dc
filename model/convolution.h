// Causal convolution of a series in the work region with the input series:
//
//   out[i] = s_i - y[i]   (or s_i when y is null),
//   s_i    = sum_(j=0..i) w[i-j] * u[j],
//
// each sum started at +0.0 and taken in increasing j, every product rounded
// before it is added.  Every kernel gives these values bit for bit; they
// differ only in speed.
//
// The convolution of the same series delayed by one sample, (+0.0, w[0],
// w[1], ...), comes almost for free: its sum at i + 1 takes exactly the terms
// of s_i, in the same order, and then the one term (+0.0 * u[i+1]), so
//
//   delayed[0]     = (+0.0 * u[0]) + 0.0,
//   delayed[i + 1] = (+0.0 * u[i+1]) + s_i,
//
// the same operations as the definition of that convolution.  The Jacobian
// uses it for the b1 column, whose response is the b0 response delayed.
//
// A kernel computes the outputs i of [first, last), last <= n, and may be
// given any such range: outputs are independent sums, so every split of
// [0, n) gives the same bits.  It reads w[0 .. last-1], u[0 .. last-1]
// (u[last] too for the delayed output, when last < n) and y[first ..
// last-1]; it writes out[first .. last-1] and, when asked, delayed[first + 1
// .. last] (not delayed[n]) and delayed[0] when first is 0; it never reads
// what it writes.
//
// With a band (band.h) a kernel skips the oldest terms of an output where a
// bound proves they change none of its bits, and sums it in full wherever
// the proof does not hold: the same bits either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace tf1::model {

struct Convolution {
    const double* w;
    const double* u;
    const double* y;  // subtracted from each sum, or null
    double* out;
    double* delayed;  // the convolution of the delayed series (y is then null), or null
    std::size_t n;
    // The exact band (band.h): terms of lags >= band_lags may be skipped
    // under the bound, band_tail >= |w[k]| for every k >= band_lags.
    // band_lags 0: every output summed in full.
    std::size_t band_lags = 0;
    double band_tail = 0.0;
    // What the caller already knows of the inputs: a bound on |u[j]| over
    // j < prefix_seen, as band.h's largest_magnitude gives it (0 and 0:
    // nothing).  A thread passes on what its earlier ranges scanned, so it
    // reads the record once, not once a range.
    std::size_t prefix_seen = 0;
    std::uint64_t prefix_largest = 0;
};

using ConvolveKernel = void (*)(const Convolution& c, std::size_t first, std::size_t last);

// The plain loop of the definition; the reference every other kernel matches.
void convolve_scalar(const Convolution& c, std::size_t first, std::size_t last);

#if TF1_X86
// Vector kernels (convolve_blocked.h explains the blocking).  kernel_table.h
// lists them with what each needs and from which length it is chosen.
void convolve_sse2(const Convolution& c, std::size_t first, std::size_t last);
void convolve_avx2(const Convolution& c, std::size_t first, std::size_t last);
void convolve_avx512(const Convolution& c, std::size_t first, std::size_t last);

// Accumulators per block.  AVX2: eight where there are 16 vector registers;
// six in 32-bit code, which has 8: the accumulators, the shared w vector and
// one product.  SSE2: eight (16 outputs a block) in 64-bit code, the same
// speed on long series as four and 4% faster at n = 256, where fewer and
// longer blocks weigh less; four in 32-bit code, whose 8 registers would not
// hold eight.
// AVX-512: twelve of its 32 registers (96 outputs a block), six of the 8 in
// 32-bit code.  Every count is even: a band runs half the accumulators
// twice over (band.h).
#if defined(__x86_64__)
inline constexpr std::size_t kAvx512Accumulators = 12;
inline constexpr std::size_t kAvx2Accumulators = 8;
inline constexpr std::size_t kSse2Accumulators = 8;
#else
inline constexpr std::size_t kAvx512Accumulators = 6;
inline constexpr std::size_t kAvx2Accumulators = 6;
inline constexpr std::size_t kSse2Accumulators = 4;
#endif
#endif

#if TF1_WASM_SIMD128
// The SSE2 kernel's blocking in WebAssembly's 128-bit vectors: eight
// accumulators (16 outputs a block), as in 64-bit SSE2 code; the engine
// compiling the module maps them to the processor's registers.
void convolve_wasm_simd128(const Convolution& c, std::size_t first, std::size_t last);
inline constexpr std::size_t kWasmSimd128Accumulators = 8;
#endif

}  // namespace tf1::model
