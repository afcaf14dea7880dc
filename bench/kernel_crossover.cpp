// Time per call of every kernel of the model's table that this processor
// runs, for short series: where a faster kernel starts to pay
// (kernel_table.h's from_n).  Prints one line per n: nanoseconds per call of
// each kernel, the best of 25 timed runs.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "best_of_runs.h"
#include "kernel_table.h"

namespace {

double nanoseconds_per_call(tf1::model::ConvolveKernel kernel, std::size_t n, double seconds) {
    std::vector<double> w(n), u(n), y(n, 0.5), out(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = 0.9 * static_cast<double>(i % 5) - 1.0;
        u[i] = static_cast<double>(i * 7919 % 13) - 6.0;
    }
    const tf1::model::Convolution call{w.data(), u.data(), y.data(), out.data(), nullptr, n};
    return 1e9 * tf1::bench::best_seconds_per_call([&] { kernel(call, 0, n); }, seconds, 20);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.05;
    const std::size_t longest = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 96;
    std::printf("%5s", "n");
    for (const tf1::model::KernelInfo& k : tf1::model::kKernels)
        if (tf1::model::runs_here(k)) std::printf(" %10s", k.name);
    std::printf("   (ns per call)\n");
    for (std::size_t n = 1; n <= longest; ++n) {
        std::printf("%5zu", n);
        for (const tf1::model::KernelInfo& k : tf1::model::kKernels)
            if (tf1::model::runs_here(k)) std::printf(" %10.1f", nanoseconds_per_call(k.run, n, seconds));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
