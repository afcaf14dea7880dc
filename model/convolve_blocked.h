// The blocked convolution shared by the SIMD kernels, written once over an
// instruction set's vector type.  Included only by the kernel files, each of
// which compiles it with its own instruction-set flags; everything here has
// internal linkage so that no code compiled for one instruction set can be
// picked by the linker for another.
//
// Outputs are independent sums, so a block of K*L consecutive outputs runs
// in K vector accumulators of L lanes, lane l of accumulator k holding output
// i0 + k*L + l.  Each lane performs exactly the operations of the definition
// in exactly its order: start at +0.0, then for increasing j add the rounded
// product w[i-j] * u[j].  Only the interleaving of independent sums changes.
//
// Two schedules, chosen per kernel:
//  - shared_input: at step j every accumulator takes the same broadcast u[j]
//    and its own unaligned load of w.
//  - shared_response: accumulator k runs k*L steps ahead of accumulator 0,
//    so at one moment all of them need the same vector w[i0 - t ..] and each
//    takes its own broadcast u[t + k*L] (8 bytes, never split across cache
//    lines).  Accumulator k's first k*L steps run before the shared loop.
// Steps where only some lanes of an accumulator have a term left (j > i0 +
// k*L) finish lane by lane in scalar code, so no lane ever computes a term
// that is not in its sum.
#pragma once

#include <cstddef>

namespace tf1::model {
namespace {

enum class Schedule { shared_input, shared_response };

// Continues the sum of output i from term j on; returns through *s.
[[gnu::always_inline]] inline void finish_sum(const double* w, const double* u, std::size_t i,
                                              std::size_t j, double* s) {
    double acc = *s;
    for (; j <= i; ++j) acc = w[i - j] * u[j] + acc;
    *s = acc;
}

[[gnu::always_inline]] inline void store_output(const double* y, double* out, std::size_t i,
                                                double s) {
    out[i] = y ? s - y[i] : s;
}

template <class Isa, int K, Schedule S>
[[gnu::always_inline]] inline void convolve_block(const double* w, const double* u, const double* y,
                                                  double* out, std::size_t i0) {
    using V = typename Isa::V;
    constexpr std::size_t L = Isa::lanes;
    // The loops over k are unrolled in full, so that each accumulator lives
    // in a register of its own for the whole block.
    V acc[K];
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) acc[k] = Isa::zero();

    if constexpr (S == Schedule::shared_input) {
        for (std::size_t j = 0; j <= i0; ++j) {
            const V uj = Isa::broadcast(u + j);
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k)
                acc[k] = Isa::add(Isa::mul(Isa::load(w + i0 + k * L - j), uj), acc[k]);
        }
        // Accumulator k still has full steps up to j = i0 + k*L.
#pragma GCC unroll 16
        for (int k = 1; k < K; ++k)
            for (std::size_t j = i0 + 1; j <= i0 + k * L; ++j)
                acc[k] = Isa::add(Isa::mul(Isa::load(w + i0 + k * L - j), Isa::broadcast(u + j)), acc[k]);
    } else {
#pragma GCC unroll 16
        for (int k = 1; k < K; ++k)
            for (std::size_t j = 0; j < k * L; ++j)
                acc[k] = Isa::add(Isa::mul(Isa::load(w + i0 + k * L - j), Isa::broadcast(u + j)), acc[k]);
        for (std::size_t t = 0; t <= i0; ++t) {
            const V wt = Isa::load(w + i0 - t);
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k)
                acc[k] = Isa::add(Isa::mul(wt, Isa::broadcast(u + t + k * L)), acc[k]);
        }
    }

#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        double lane[L];
        Isa::store(lane, acc[k]);
        const std::size_t first = i0 + k * L;
        for (std::size_t l = 0; l < L; ++l) {
            finish_sum(w, u, first + l, first + 1, &lane[l]);
            store_output(y, out, first + l, lane[l]);
        }
    }
}

// Whole blocks of K vectors, then single vectors, then single outputs.
template <class Isa, int K, Schedule S>
void convolve_blocked(const double* w, const double* u, const double* y, double* out,
                      std::size_t n) {
    constexpr std::size_t L = Isa::lanes;
    std::size_t i0 = 0;
    for (; i0 + K * L <= n; i0 += K * L) convolve_block<Isa, K, S>(w, u, y, out, i0);
    for (; i0 + L <= n; i0 += L) convolve_block<Isa, 1, S>(w, u, y, out, i0);
    for (; i0 < n; ++i0) {
        double s = 0.0;
        finish_sum(w, u, i0, 0, &s);
        store_output(y, out, i0, s);
    }
}

}  // namespace
}  // namespace tf1::model
