// Where splitting a convolution among threads starts to pay: the time of one
// convolution of n outputs in 1, 2, 4 and all processors' parts (each part
// but the first on a thread of its own), for n around the length from which
// the plug-in uses threads (output_split.h's kTermsPerThread).  Prints one
// line per n: microseconds per call, the best of 25 timed runs.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "best_of_runs.h"
#include "convolve_in_parts.h"
#include "kernel_table.h"
#include "output_split.h"
#include "threads.h"

namespace {

double microseconds_per_call(std::size_t n, unsigned parts, double seconds) {
    std::vector<double> w(n), u(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = 0.9 * static_cast<double>(i % 5) - 1.0;
        u[i] = static_cast<double>(i * 7919 % 13) - 6.0;
    }
    const tf1::model::Convolution call{w.data(), u.data(), nullptr, out.data(), nullptr, n};
    const tf1::model::ConvolveKernel kernel = tf1::model::choose_convolve_kernel(n, 1);
    return 1e6 * tf1::bench::best_seconds_per_call([&] { tf1::model::convolve_in_parts(kernel, call, parts); }, seconds);
}

}  // namespace

// thread_crossover [SECONDS [N...]]: SECONDS per case (default 0.2).
int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.2;
    std::vector<std::size_t> lengths;
    for (int a = 2; a < argc; ++a) lengths.push_back(static_cast<std::size_t>(std::atol(argv[a])));
    if (lengths.empty()) lengths = {500, 1000, 1414, 2000, 2500, 3000, 4000, 6000, 10000};
    const unsigned all = tf1::model::processor_count();
    const unsigned parts[] = {1, 2, 4, all};
    std::printf("%6s %10s", "n", "terms");
    for (const unsigned p : parts) std::printf(" %8u", p);
    std::printf("   (us per convolution in that many parts)\n");
    for (const std::size_t n : lengths) {
        std::printf("%6zu %10.3g", n, tf1::model::convolution_terms(n, 1));
        for (const unsigned p : parts) std::printf(" %8.1f", microseconds_per_call(n, p, seconds));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
