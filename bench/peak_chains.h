// The chains of machine_peak.h over vectors of `Lanes` doubles (GCC's vector
// types: each operation one instruction of the target's width); included by
// one file per instruction set, each compiled for its own.
#pragma once

#include <cstring>

namespace tf1::bench {
namespace {

// Twelve chains: more than the adders' latency times their number, so that
// the adders never wait.  The asm statements hide x from the compiler,
// which would otherwise form the loop-invariant products once.
constexpr int kChains = 12;
constexpr long kSteps = 4096;

template <int Lanes>
double chains() {
    using V [[gnu::vector_size(Lanes * sizeof(double))]] = double;
    // Ordinary values: a subnormal or underflowing product would take the
    // processor's slow path.
    const V y = V{} + 1e-10, one = V{} + 1.0;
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
            acc[k] = x[k] * y + acc[k];
        }
    }
    V sum = acc[0];
#pragma GCC unroll 12
    for (int k = 1; k < kChains; ++k) sum = sum + acc[k];
    double first;
    std::memcpy(&first, &sum, sizeof first);
    return first;
}

}  // namespace

// Terms one call of the chains computes: chains * steps * lanes.
inline constexpr double kChainTermsPerLane = static_cast<double>(kChains) * static_cast<double>(kSteps);

}  // namespace tf1::bench
