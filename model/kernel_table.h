// The convolution kernels, listed once: the chooser and the kernel tests
// both read this table.
#pragma once

#include <cstddef>

#include "convolution.h"
#include "cpu_features.h"
#include "platform.h"

namespace tf1::model {

struct KernelInfo {
    const char* name;
    ConvolveKernel run;
    Needs needs;
    std::size_t from_n;  // chosen for series of at least this many samples
    std::size_t block;   // outputs a whole block computes at once
};

// From this length on AVX2 is faster than SSE2; below it the two are even
// (64-bit code) or SSE2 is faster (32-bit code, where the AVX2 kernel's
// entry realigns the stack and its blocks are wider).  Measured with
// bench/kernel_crossover (docs/performance.md).
#if defined(__x86_64__)
inline constexpr std::size_t kAvx2FromN = 8;
#else
inline constexpr std::size_t kAvx2FromN = 11;
#endif

// From this length on AVX-512 is at least as fast as AVX2 (64-bit code:
// even from 8 to 16, faster after; bench/kernel_crossover).  In 32-bit
// code, with 8 vector registers and blocks of 48 outputs, from 32.
#if defined(__x86_64__)
inline constexpr std::size_t kAvx512FromN = 16;
#else
inline constexpr std::size_t kAvx512FromN = 32;
#endif

// Fastest first: a call runs the first kernel that the processor runs and
// whose from_n the series reaches.
inline constexpr KernelInfo kKernels[] = {
#if TF1_X86
    {"AVX512", convolve_avx512, Needs::avx512, kAvx512FromN, kAvx512Accumulators * 8},
    {"AVX2", convolve_avx2, Needs::avx2, kAvx2FromN, kAvx2Accumulators * 4},
    {"SSE2", convolve_sse2, Needs::nothing, 1, kSse2Accumulators * 2},
#endif
#if TF1_WASM_SIMD128
    {"WasmSimd128", convolve_wasm_simd128, Needs::nothing, 1, kWasmSimd128Accumulators * 2},
#endif
    {"Scalar", convolve_scalar, Needs::nothing, 1, 1},
};

// A multiple of every kernel's block: a range of outputs that ends at n and
// holds a multiple of this many is whole blocks for every kernel, so the
// threads of a call split the outputs there (output_split.h).
inline constexpr std::size_t kWholeBlocks = 96;

constexpr bool every_block_divides_whole_blocks() {
    for (const KernelInfo& k : kKernels)
        if (kWholeBlocks % k.block != 0) return false;
    return true;
}
static_assert(every_block_divides_whole_blocks());

// Where the system cannot say whether AVX2 (or AVX-512) runs, asking the processor costs
// 2.0 us on a virtual machine, 2.7 us under Wine (two cpuid instructions,
// each trapped by the hypervisor); the SSE2 kernel does about 7.8e9 terms
// per second.  From this many terms on, a call takes over 300 us, so asking
// costs under 1%; shorter calls run SSE2 without asking.
inline constexpr double kTermsWorthAQuestion = 2.5e6;

// The terms of `columns` convolutions of n samples, in double: n*(n+1)/2
// overflows a 32-bit size_t long before n does.
constexpr double convolution_terms(std::size_t n, std::size_t columns) {
    return static_cast<double>(columns) * static_cast<double>(n) * (static_cast<double>(n) + 1.0) / 2.0;
}

// The shortest series for which a call of `columns` convolutions asks the
// processor (when the system does not know).
constexpr std::size_t first_length_worth_a_question(std::size_t columns) {
    std::size_t n = 1;
    while (convolution_terms(n, columns) < kTermsWorthAQuestion) ++n;
    return n;
}

// Whether this processor runs the kernel, from the same two sources as the
// chooser (without the chooser's regard for what asking costs).
inline bool runs_here(const KernelInfo& k) {
    const FeatureAnswer system = answer_for(system_features(), k.needs);
    return system == FeatureAnswer::yes || (system == FeatureAnswer::unknown && processor_has(k.needs));
}

// The kernel for `columns` convolutions of n samples (n >= 1), given the
// system's answers about AVX2 and AVX-512.  Where the system does not know,
// the processor is asked through `ask_processor`, but only for calls long
// enough that the question's cost (2 us under a hypervisor) is under 1%.
// A pure function of its arguments: tests give it every answer.
ConvolveKernel choose_convolve_kernel(std::size_t n, std::size_t columns, SystemAnswers system,
                                      bool (*ask_processor)(Needs));

// The same with this processor's answers: what each exported call uses.
inline ConvolveKernel choose_convolve_kernel(std::size_t n, std::size_t columns) {
    return choose_convolve_kernel(n, columns, system_features(), processor_has);
}

}  // namespace tf1::model
