#include "convolution.h"
#include "cpu_features.h"

namespace tf1::model {

// Asking the processor costs 2.0 us on a virtual machine, 2.7 us under Wine
// (two cpuid instructions, each trapped by the hypervisor); the baseline
// kernel does about 7.8e9 terms per second.  From this many terms on, a call
// takes over 300 us, so asking costs under 1%; shorter calls run the
// baseline kernel without asking.  docs/performance.md has the measurements.
constexpr double kTermsWorthAQuestion = 2.5e6;

ConvolveKernel choose_convolve_kernel(std::size_t n, std::size_t columns) {
#if defined(__i386__) || defined(__x86_64__)
    // In double: n*(n+1)/2 overflows a 32-bit size_t long before n does.
    const double terms = static_cast<double>(columns) * static_cast<double>(n) *
                         (static_cast<double>(n) + 1.0) / 2.0;
    if (terms >= kTermsWorthAQuestion && cpu_supports_avx2()) return convolve_avx2;
    return convolve_sse2;
#else
    (void)n;
    (void)columns;
    return convolve_scalar;
#endif
}

}  // namespace tf1::model
