// Speed of dllfunc1 and dlldfunc1 against the literal loops, in one run.
// Reported: terms (multiply-adds of the convolutions) per second; compare
// the rows of one case for the ratio (docs/performance.md has a table).
#include <benchmark/benchmark.h>

#include "bench_call.h"
#include "plain_model.h"
#include "tf1.h"

namespace {

using tf1::bench::BenchCall;
using tf1::bench::ModelFn;

void run(benchmark::State& state, ModelFn fn, bool jacobian) {
    BenchCall call(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), jacobian);
    for (auto _ : state) {
        call.run(fn);
        benchmark::DoNotOptimize(call.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["terms/s"] = benchmark::Counter(call.terms, benchmark::Counter::kIsIterationInvariantRate);
}

void residual(benchmark::State& s) { run(s, dllfunc1, false); }
void residual_literal(benchmark::State& s) { run(s, tf1::plain::residual, false); }
void jacobian(benchmark::State& s) { run(s, dlldfunc1, true); }
void jacobian_literal(benchmark::State& s) { run(s, tf1::plain::jacobian, true); }

void sizes(benchmark::internal::Benchmark* b) {
    for (const int npar : {3, 2})
        for (const int n : {16, 64, 256, 1000, 2000, 10000, 100000}) b->Args({n, npar});
    b->ArgNames({"n", "npar"});
}

}  // namespace

BENCHMARK(residual)->Apply(sizes);
BENCHMARK(residual_literal)->Apply(sizes);
BENCHMARK(jacobian)->Apply(sizes);
BENCHMARK(jacobian_literal)->Apply(sizes);
BENCHMARK_MAIN();
