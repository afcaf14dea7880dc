#include "kernel_table.h"

namespace tf1::model {

ConvolveKernel choose_convolve_kernel(std::size_t n, std::size_t columns, Avx2Answer system,
                                      bool (*ask_processor)()) {
    const double terms = convolution_terms(n, columns);
    // Unrolled, so that the table's entries become constants in the code and
    // the library keeps no table of addresses in its data.
#pragma GCC unroll 8
    for (const KernelInfo& k : kKernels) {
        if (n < k.from_n) continue;
        if (k.needs == Needs::nothing) return k.run;
        if (system == Avx2Answer::yes) return k.run;
        if (system == Avx2Answer::unknown && terms >= kTermsWorthAQuestion && ask_processor())
            return k.run;
    }
    return convolve_scalar;  // not reached: the last entry needs nothing
}

}  // namespace tf1::model
