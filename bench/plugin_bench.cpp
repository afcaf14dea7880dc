// Speed of dllfunc1 and dlldfunc1 against the literal loops, in one run.
// Reported: terms (multiply-adds of the convolutions) per second; compare
// the rows of one case for the ratio (docs/performance.md has a table).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "literal_loops.h"
#include "tf1.h"

namespace {

using Fn = void (*)(const std::int32_t*, const std::int32_t*, const double*, double*, double*);

void run(benchmark::State& state, Fn fn, bool jacobian) {
    const std::int32_t n = static_cast<std::int32_t>(state.range(0));
    const std::int32_t npar = static_cast<std::int32_t>(state.range(1));
    const double params[3] = {0.5, 0.25, -0.9};
    std::vector<double> data(3 * static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        data[static_cast<std::size_t>(i)] = (i * 7919 % 13) - 6.0;
        data[static_cast<std::size_t>(n + i)] = 0.5;
    }
    std::vector<double> out(3 * static_cast<std::size_t>(n));
    for (auto _ : state) {
        fn(&n, &npar, params, data.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double columns = jacobian ? (npar == 2 ? 2 : 3) : 1;
    const double terms = columns * static_cast<double>(n) * (static_cast<double>(n) + 1) / 2;
    state.counters["terms/s"] = benchmark::Counter(terms, benchmark::Counter::kIsIterationInvariantRate);
}

void residual(benchmark::State& s) { run(s, dllfunc1, false); }
void residual_literal(benchmark::State& s) { run(s, tf1::bench::literal_residual, false); }
void jacobian(benchmark::State& s) { run(s, dlldfunc1, true); }
void jacobian_literal(benchmark::State& s) { run(s, tf1::bench::literal_jacobian, true); }

void sizes(benchmark::internal::Benchmark* b) {
    for (const int npar : {3, 2})
        for (const int n : {64, 256, 1000, 2000, 10000, 100000}) b->Args({n, npar});
    b->ArgNames({"n", "npar"});
}

}  // namespace

BENCHMARK(residual)->Apply(sizes);
BENCHMARK(residual_literal)->Apply(sizes);
BENCHMARK(jacobian)->Apply(sizes);
BENCHMARK(jacobian_literal)->Apply(sizes);
BENCHMARK_MAIN();
