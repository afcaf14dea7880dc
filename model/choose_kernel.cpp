#include "kernel_table.h"

namespace tf1::model {

ConvolveKernel choose_convolve_kernel(std::size_t n, std::size_t columns, SystemAnswers system,
                                      bool (*ask_processor)(Needs)) {
    const double terms = convolution_terms(n, columns);
    // Unrolled, so that the table's entries become constants in the code and
    // the library keeps no table of addresses in its data.
#pragma GCC unroll 8
    for (const KernelInfo& k : kKernels) {
        if (n < k.from_n) continue;
        const FeatureAnswer answer = answer_for(system, k.needs);
        if (answer == FeatureAnswer::yes) return k.run;
        if (answer == FeatureAnswer::unknown && terms >= kTermsWorthAQuestion && ask_processor(k.needs))
            return k.run;
    }
    return convolve_scalar;  // not reached: the last entry needs nothing
}

}  // namespace tf1::model
