// One benchmarked call: its argument block, and what it is worth in terms
// (multiply-adds of the convolutions), shared by both benchmark programs.
#pragma once

#include <cstdint>
#include <vector>

namespace tf1::bench {

using ModelFn = void (*)(const std::int32_t*, const std::int32_t*, const double*, double*, double*);

struct BenchCall {
    BenchCall(std::int32_t n, std::int32_t npar, bool jacobian);
    void run(ModelFn fn) { fn(&n, &npar, params, data.data(), out.data()); }

    std::int32_t n, npar;
    double params[3] = {0.5, 0.25, -0.9};
    std::vector<double> data, out;
    double terms;  // columns * n (n + 1) / 2
};

}  // namespace tf1::bench
