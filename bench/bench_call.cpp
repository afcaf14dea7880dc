/*
 * Builds a repeatable argument block and the term count that turns its time into a rate.
 */
#include "bench_call.h"

#include <cstddef>

namespace tf1::bench {

BenchCall::BenchCall(std::int32_t count, std::int32_t selector, bool jacobian)
    : n(count), npar(selector), data(3 * static_cast<std::size_t>(count)), out(3 * static_cast<std::size_t>(count)) {
    for (std::int32_t i = 0; i < n; ++i) {
        data[static_cast<std::size_t>(i)] = (i * 7919 % 13) - 6.0;
        data[static_cast<std::size_t>(n + i)] = 0.5;
    }
    // One convolution per Jacobian column: 2 when npar is 2, otherwise 3; a residual takes 1.
    const double columns = jacobian ? (npar == 2 ? 2 : 3) : 1;
    terms = columns * static_cast<double>(n) * (static_cast<double>(n) + 1) / 2;
}

}  // namespace tf1::bench
