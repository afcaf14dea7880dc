// The plug-in's long calls split among threads: dllfunc1 and dlldfunc1 in
// both forms at n = 60,000 (or the lengths given) with TF1_THREADS = 1 …
// all processors.  Prints one line per case: milliseconds per call, the
// best of a few runs, and the speed-up over one thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_call.h"
#include "environment.h"
#include "tf1.h"
#include "threads.h"

namespace {

using Fn = tf1::bench::ModelFn;

// Best of `runs` calls (at least 3): on a shared machine the best run is the
// one least disturbed by others.
double milliseconds_per_call(Fn fn, std::int32_t n, std::int32_t npar, bool jacobian, int runs) {
    tf1::bench::BenchCall call(n, npar, jacobian);
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        call.run(fn);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms < best) best = ms;
    }
    return best;
}

// The machine's load (Linux), printed with the table: the speed-up of many
// threads says little on a machine that other work keeps busy.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

}  // namespace

// plugin_threads [RUNS [N...]]: RUNS calls per case (default 7).
int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    std::vector<std::int32_t> lengths;
    for (int a = 2; a < argc; ++a) lengths.push_back(static_cast<std::int32_t>(std::atol(argv[a])));
    if (lengths.empty()) lengths = {60000};
    const unsigned all = tf1::model::processor_count();
    std::printf("%u processors; load average before: %s\n", all, load_average().c_str());
    std::printf("%-10s %4s %7s %8s %12s %9s\n", "function", "npar", "n", "threads", "ms per call", "speed-up");
    for (const std::int32_t n : lengths) {
        for (const bool jacobian : {true, false}) {
            for (const std::int32_t npar : {3, 2}) {
                double one = 0;
                for (unsigned t = 1; t <= all; ++t) {
                    const std::string threads = std::to_string(t);
                    tf1::test::set_environment("TF1_THREADS", threads.c_str());
                    const double ms = milliseconds_per_call(jacobian ? dlldfunc1 : dllfunc1, n, npar, jacobian, runs);
                    if (t == 1) one = ms;
                    std::printf("%-10s %4d %7d %8u %12.2f %8.2fx\n", jacobian ? "dlldfunc1" : "dllfunc1", npar, n, t,
                                ms, one / ms);
                    std::fflush(stdout);
                }
            }
        }
    }
    tf1::test::set_environment("TF1_THREADS", nullptr);
    std::printf("load average after: %s\n", load_average().c_str());
    return 0;
}
