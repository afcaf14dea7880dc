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
//
// Ragged steps.  Lane l of the accumulator whose first output is f has terms
// up to j = f + l, so after the full steps (j <= f) lanes l >= d still have
// the term of step j = f + d, for d = 1 .. L-1: w[l - d] * u[f + d].  Its
// response values w[0 .. L-2] are the same for every accumulator of a call,
// so the L-1 vectors of them are formed once; each step multiplies, adds,
// and keeps the old sum in the lanes l < d (a blend).  No lane ever adds a
// term that is not in its sum.
//
// Order of the blocks: of a range [first, last), the (last - first) mod (K*L)
// outputs that do not fill a whole block come first, where sums are
// shortest (single outputs, then one block of fewer accumulators), and whole
// blocks follow.  A short block at the end would have long sums and too few
// accumulators to hide the adder's latency.  A range that ends at n and
// holds a whole number of blocks (how a call splits its outputs among
// threads) has no partial block at all.
//
// The delayed output (convolution.h) is each finished accumulator plus the
// product +0.0 * u[i+1], stored one sample later; in the block that ends at
// n its last lane has no place and its u[n] does not exist, so that block
// stores lane by lane.
#pragma once

#include <cstddef>

#include "convolution.h"

namespace tf1::model {
namespace {

enum class Schedule { shared_input, shared_response };

// The vectors of ragged steps: ragged[d-1] holds w[l - d] in lanes l >= d.
template <class Isa>
struct RaggedResponse {
    typename Isa::V step[Isa::lanes - 1];
    explicit RaggedResponse(const double* w) { Isa::ragged_response(w, step); }
};

// The sums of the outputs of one accumulator, finished: stored, and the
// delayed output from them.
template <class Isa>
[[gnu::always_inline]] inline void store_sums(const Convolution& c, std::size_t first, typename Isa::V acc) {
    constexpr std::size_t L = Isa::lanes;
    Isa::store(c.out + first, c.y ? Isa::sub(acc, Isa::load(c.y + first)) : acc);
    if (!c.delayed) return;
    if (first + L < c.n) {
        Isa::store(c.delayed + first + 1, Isa::add(Isa::mul(Isa::zero(), Isa::load(c.u + first + 1)), acc));
        return;
    }
    double s[L];
    Isa::store(s, acc);
    for (std::size_t l = 0; l + 1 < L; ++l) c.delayed[first + l + 1] = 0.0 * c.u[first + l + 1] + s[l];
}

template <class Isa, int K, Schedule S>
[[gnu::always_inline]] inline void convolve_block(const Convolution& c, std::size_t i0,
                                                  const RaggedResponse<Isa>& ragged) {
    using V = typename Isa::V;
    constexpr std::size_t L = Isa::lanes;
    const double* w = c.w;
    const double* u = c.u;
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
        // Accumulator k still has full steps up to j = i0 + k*L: steps
        // i0 + g*L + 1 .. i0 + (g+1)*L for the accumulators k > g.
#pragma GCC unroll 16
        for (int g = 0; g + 1 < K; ++g) {
            for (std::size_t j = i0 + g * L + 1; j <= i0 + (g + 1) * L; ++j) {
                const V uj = Isa::broadcast(u + j);
#pragma GCC unroll 16
                for (int k = g + 1; k < K; ++k)
                    acc[k] = Isa::add(Isa::mul(Isa::load(w + i0 + k * L - j), uj), acc[k]);
            }
        }
    } else {
        // Accumulator k's first k*L steps: steps g*L .. (g+1)*L - 1 for the
        // accumulators k > g, each broadcast used at once by all of them
        // (kept for later, the broadcasts would crowd the accumulators out
        // of the registers).
#pragma GCC unroll 16
        for (int g = 0; g + 1 < K; ++g) {
            for (std::size_t j = g * L; j < (g + 1) * L; ++j) {
                const V uj = Isa::broadcast(u + j);
#pragma GCC unroll 16
                for (int k = g + 1; k < K; ++k)
                    acc[k] = Isa::add(Isa::mul(Isa::load(w + i0 + k * L - j), uj), acc[k]);
            }
        }
        for (std::size_t t = 0; t <= i0; ++t) {
            const V wt = Isa::load(w + i0 - t);
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k)
                acc[k] = Isa::add(Isa::mul(wt, Isa::broadcast(u + t + k * L)), acc[k]);
        }
    }

#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const std::size_t first = i0 + k * L;
#pragma GCC unroll 4
        for (std::size_t d = 1; d < L; ++d) {
            const V sum = Isa::add(Isa::mul(ragged.step[d - 1], Isa::broadcast(u + first + d)), acc[k]);
            acc[k] = Isa::keep_lanes_below(d, acc[k], sum);
        }
        store_sums<Isa>(c, first, acc[k]);
    }
}

// One output, in scalar code: the sums of the first few outputs of a range.
[[gnu::always_inline]] inline void convolve_one(const Convolution& c, std::size_t i) {
    double s = 0.0;
    for (std::size_t j = 0; j <= i; ++j) s = c.w[i - j] * c.u[j] + s;
    c.out[i] = c.y ? s - c.y[i] : s;
    if (c.delayed && i + 1 < c.n) c.delayed[i + 1] = 0.0 * c.u[i + 1] + s;
}

// A block of k accumulators at i0 for 0 < k < K, k known only at run time.
template <class Isa, int K, Schedule S>
[[gnu::always_inline]] inline void convolve_short_block(int k, const Convolution& c, std::size_t i0,
                                                        const RaggedResponse<Isa>& ragged) {
    if constexpr (K > 1) {
        if (k == K - 1) return convolve_block<Isa, K - 1, S>(c, i0, ragged);
        return convolve_short_block<Isa, K - 1, S>(k, c, i0, ragged);
    }
}

template <class Isa, int K, Schedule S>
void convolve_blocked(const Convolution& c, std::size_t first, std::size_t last) {
    constexpr std::size_t L = Isa::lanes;
    if (first >= last) return;
    if (c.delayed && first == 0) c.delayed[0] = 0.0 * c.u[0] + 0.0;
    const std::size_t partial = (last - first) % (K * L);  // outputs before the first whole block
    const std::size_t singles = partial % L;
    for (std::size_t i = first; i < first + singles; ++i) convolve_one(c, i);
    if (last - first < L) return;

    const RaggedResponse<Isa> ragged(c.w);  // last >= L: w[0 .. L-1] exist
    if (partial >= L)
        convolve_short_block<Isa, K, S>(static_cast<int>(partial / L), c, first + singles, ragged);
    for (std::size_t i0 = first + partial; i0 < last; i0 += K * L) convolve_block<Isa, K, S>(c, i0, ragged);
}

}  // namespace
}  // namespace tf1::model
