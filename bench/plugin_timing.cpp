// The same comparison as plugin_bench, without Google Benchmark, for builds
// where that library is not at hand (the Windows DLLs, run under Wine).
// Prints one line per case: the plug-in's and the literal loops' terms per
// second and their ratio, each the best of many timed runs.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_call.h"
#include "best_of_runs.h"
#include "plain_model.h"
#include "tf1.h"

namespace {

using Fn = tf1::bench::ModelFn;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Terms per second of fn, best of 25 runs of at least `seconds` / 25 each
// (or of 3 runs, once they took over 2 * `seconds`: a literal call at
// n = 100,000 takes seconds): on a shared machine the best of many short
// runs is the one least disturbed by others.  The clock is read once per batch of calls that
// takes at least 20 us, so that reading it (tens of nanoseconds on a
// virtual machine) does not weigh on short calls.
double rate(Fn fn, std::int32_t n, std::int32_t npar, bool jacobian, double seconds) {
    tf1::bench::BenchCall call(n, npar, jacobian);
    long batch = 1;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        for (long k = 0; k < batch; ++k) call.run(fn);
        if (seconds_since(start) >= 20e-6) break;
        batch *= 2;
    }
    return call.terms / tf1::bench::best_seconds_per_call([&] { call.run(fn); }, seconds, batch, 25, 2 * seconds);
}

}  // namespace

// plugin_timing [SECONDS [N...]]: SECONDS per case (default 1), the lengths
// of the table in docs/performance.md unless N are given.
int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::vector<std::int32_t> lengths;
    for (int a = 2; a < argc; ++a) lengths.push_back(static_cast<std::int32_t>(std::atol(argv[a])));
    if (lengths.empty()) lengths = {16, 64, 256, 1000, 2000, 10000, 100000};
    std::printf("%-10s %4s %7s %14s %14s %7s\n", "function", "npar", "n", "plug-in t/s", "literal t/s", "ratio");
    for (const bool jacobian : {false, true}) {
        for (const std::int32_t npar : {3, 2}) {
            for (const std::int32_t n : lengths) {
                const Fn fast = jacobian ? dlldfunc1 : dllfunc1;
                const Fn literal = jacobian ? tf1::plain::jacobian : tf1::plain::residual;
                const double a = rate(fast, n, npar, jacobian, seconds);
                const double b = rate(literal, n, npar, jacobian, seconds);
                std::printf("%-10s %4d %7d %14.4g %14.4g %6.1fx\n", jacobian ? "dlldfunc1" : "dllfunc1",
                            npar, n, a, b, a / b);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
