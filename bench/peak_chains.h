// The chains of machine_peak.h over one instruction set's vector type;
// included by one file per instruction set, each compiled for its own.
#pragma once

#include <cstring>

namespace tf1::bench {
namespace {

// Twelve chains: more than the adders' latency times their number, so that
// the adders never wait.  The asm statements hide x from the compiler,
// which would otherwise form the loop-invariant products once.
constexpr int kChains = 12;
constexpr long kSteps = 4096;

template <class Isa>
double chains() {
    using V = typename Isa::V;
    // Ordinary values: a subnormal or underflowing product would take the
    // processor's slow path.
    const V y = Isa::set1(1e-10), one = Isa::set1(1.0);
    V x[kChains], acc[kChains];
#pragma GCC unroll 12
    for (int k = 0; k < kChains; ++k) {
        x[k] = one;
        acc[k] = one;
    }
    for (long s = 0; s < kSteps; ++s) {
#pragma GCC unroll 12
        for (int k = 0; k < kChains; ++k) {
            __asm__("" : "+v"(x[k]));
            acc[k] = Isa::add(Isa::mul(x[k], y), acc[k]);
        }
    }
    V sum = acc[0];
#pragma GCC unroll 12
    for (int k = 1; k < kChains; ++k) sum = Isa::add(sum, acc[k]);
    double first;
    std::memcpy(&first, &sum, sizeof first);
    return first;
}

}  // namespace

// Terms one call of the chains computes: chains * steps * lanes.
inline constexpr double kChainTermsPerLane = static_cast<double>(kChains) * static_cast<double>(kSteps);

}  // namespace tf1::bench
