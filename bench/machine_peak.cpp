/*
 * Times the widest chain loop this processor runs and converts its best time per call into terms
 * per second.
 */
#include "machine_peak.h"

#include "best_of_runs.h"
#include "kernel_table.h"
#include "peak_chains.h"

namespace tf1::bench {

double peak_chains_512();  // machine_peak_avx512.cpp
double peak_chains_256();  // machine_peak_avx2.cpp

namespace {

// Volatile, so the compiler must keep each store and the chains feeding it.
volatile double sink;

// False too when no kernel in the table has these needs.
bool runs(model::Needs needs) {
    for (const model::KernelInfo& k : model::kKernels)
        if (k.needs == needs) return model::runs_here(k);
    return false;
}

}  // namespace

Peak measure_peak(double seconds) {
    const int lanes = runs(model::Needs::avx512) ? 8 : runs(model::Needs::avx2) ? 4 : 2;
    double (*run)() = lanes == 8 ? peak_chains_512 : lanes == 4 ? peak_chains_256 : chains<2>;
    const double t = best_seconds_per_call([&] { sink = run(); }, seconds, 4);
    // With 8 lanes, 12 * 4096 * 8 = 393216 terms per call.
    return {lanes == 8 ? "512-bit" : lanes == 4 ? "256-bit" : "128-bit", kChainTermsPerLane * lanes / t};
}

}  // namespace tf1::bench
