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
// Bands (band.h): a whole block whose outputs lie far enough into the
// record is summed by its band, each half of its accumulators from -T and
// from +T at once (the products formed once for both), and stored where
// every output's two sums agree; a half where one does not is summed in
// full.  The single outputs are banded in scalar code; the short block,
// near the start of a call, is always summed in full.
//
// The delayed output (convolution.h) is each finished accumulator plus the
// product +0.0 * u[i+1], stored one sample later; in the block that ends at
// n its last lane has no place and its u[n] does not exist, so that block
// stores lane by lane.
#pragma once

#include <cstddef>

#include "band.h"
#include "convolution.h"

namespace tf1::model {
namespace {

enum class Schedule { shared_input, shared_response };

// The vectors of ragged steps: step[d-1] holds w[l - d] in lanes l >= d.
// Formed where the ragged steps run, once per block: kept in the caller's
// frame instead, AVX-512's vectors would make it realign its stack to 64
// bytes dynamically.
template <class Isa>
struct RaggedResponse {
    const double* w;
    explicit RaggedResponse(const double* response) : w(response) {}
};

// band_agrees (band.h) in each lane, through memory: for the two-lane
// instruction sets, which have no 64-bit integer compare.
template <class Isa>
[[gnu::always_inline]] inline bool lanes_agree_one_by_one(typename Isa::V below, typename Isa::V above, bool zero_allowed) {
    double b[Isa::lanes], a[Isa::lanes];
    Isa::store(b, below);
    Isa::store(a, above);
    const double bound = zero_allowed ? 0.0 : 1.0;
    for (std::size_t l = 0; l < Isa::lanes; ++l)
        if (!band_agrees(b[l], a[l], bound)) return false;
    return true;
}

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

// The ragged steps of a block's accumulators (see above).  Out of line:
// inlined with the block's loops, the fully unrolled steps of every
// accumulator kept dozens of broadcasts live and spilled kilobytes onto the
// stack; here they run once per block, against sums of hundreds of steps.
template <class Isa, int K, int C>
[[gnu::noinline]] void ragged_steps(const Convolution& c, std::size_t i0, const RaggedResponse<Isa>& ragged,
                                    typename Isa::V (&acc)[C][K]) {
    using V = typename Isa::V;
    constexpr std::size_t L = Isa::lanes;
    V step[L - 1];
    Isa::ragged_response(ragged.w, step);
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        const std::size_t first = i0 + static_cast<std::size_t>(k) * L;
#pragma GCC unroll 8
        for (std::size_t d = 1; d < L; ++d) {
            const V p = Isa::mul(step[d - 1], Isa::broadcast(c.u + first + d));
#pragma GCC unroll 2
            for (int q = 0; q < C; ++q) acc[q][k] = Isa::keep_lanes_below(d, acc[q][k], Isa::add(p, acc[q][k]));
        }
    }
}

// The sums of one block of K accumulators, each in C copies: copy q of
// accumulator k starts at start[q] and takes the terms j = j0 .. i of its
// outputs; the products are formed once and added to every copy.  C = 1
// from +0.0 at j0 = 0 is the full sum; C = 2 from -T and +T is a band
// (band.h).
template <class Isa, int K, int C, Schedule S>
[[gnu::always_inline]] inline void sum_block(const Convolution& c, std::size_t i0, std::size_t j0,
                                             const RaggedResponse<Isa>& ragged,
                                             const typename Isa::V (&start)[C],
                                             typename Isa::V (&acc)[C][K]) {
    using V = typename Isa::V;
    constexpr std::size_t L = Isa::lanes;
    const double* w = c.w;
    const double* u = c.u;
    // The loops over k are unrolled in full, so that each accumulator lives
    // in a register of its own for the whole block.
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 2
        for (int q = 0; q < C; ++q) acc[q][k] = start[q];

    if constexpr (S == Schedule::shared_input) {
        for (std::size_t j = j0; j <= i0; ++j) {
            const V uj = Isa::broadcast(u + j);
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k) {
                const V p = Isa::mul(Isa::load(w + i0 + static_cast<std::size_t>(k) * L - j), uj);
#pragma GCC unroll 2
                for (int q = 0; q < C; ++q) acc[q][k] = Isa::add(p, acc[q][k]);
            }
        }
        // Accumulator k still has full steps up to j = i0 + k*L: steps
        // i0 + g*L + 1 .. i0 + (g+1)*L for the accumulators k > g.
#pragma GCC unroll 16
        for (int g = 0; g + 1 < K; ++g) {
#pragma GCC unroll 1
            for (std::size_t j = i0 + static_cast<std::size_t>(g) * L + 1; j <= i0 + static_cast<std::size_t>(g + 1) * L; ++j) {
                const V uj = Isa::broadcast(u + j);
#pragma GCC unroll 16
                for (int k = g + 1; k < K; ++k) {
                    const V p = Isa::mul(Isa::load(w + i0 + static_cast<std::size_t>(k) * L - j), uj);
#pragma GCC unroll 2
                    for (int q = 0; q < C; ++q) acc[q][k] = Isa::add(p, acc[q][k]);
                }
            }
        }
    } else {
        // Accumulator k's first k*L steps: steps j0 + g*L .. j0 + (g+1)*L - 1
        // for the accumulators k > g, each broadcast used at once by all of
        // them (kept for later, the broadcasts would crowd the accumulators
        // out of the registers).
#pragma GCC unroll 16
        for (int g = 0; g + 1 < K; ++g) {
            // Not unrolled: unrolled, the loads of w shared between steps
            // stay live across them and spill (kilobytes with AVX-512).
#pragma GCC unroll 1
            for (std::size_t j = j0 + g * L; j < j0 + (g + 1) * L; ++j) {
                const V uj = Isa::broadcast(u + j);
#pragma GCC unroll 16
                for (int k = g + 1; k < K; ++k) {
                    const V p = Isa::mul(Isa::load(w + i0 + k * L - j), uj);
#pragma GCC unroll 2
                    for (int q = 0; q < C; ++q) acc[q][k] = Isa::add(p, acc[q][k]);
                }
            }
        }
        for (std::size_t t = j0; t <= i0; ++t) {
            const V wt = Isa::load(w + i0 - t);
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k) {
                const V p = Isa::mul(wt, Isa::broadcast(u + t + k * L));
#pragma GCC unroll 2
                for (int q = 0; q < C; ++q) acc[q][k] = Isa::add(p, acc[q][k]);
            }
        }
    }

    ragged_steps<Isa, K, C>(c, i0, ragged, acc);
}

// A block of K accumulators summed in full, stored.
template <class Isa, int K, Schedule S>
[[gnu::always_inline]] inline void convolve_block(const Convolution& c, std::size_t i0,
                                                  const RaggedResponse<Isa>& ragged) {
    using V = typename Isa::V;
    const V start[1] = {Isa::zero()};
    V acc[1][K];
    sum_block<Isa, K, 1, S>(c, i0, 0, ragged, start, acc);
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) store_sums<Isa>(c, i0 + static_cast<std::size_t>(k) * Isa::lanes, acc[0][k]);
}

// The same out of line, each block size in a frame of its own: inlined
// into one function, the blocks' spill slots would add up in its frame.
template <class Isa, int K, Schedule S>
[[gnu::noinline]] void convolve_block_apart(const Convolution& c, std::size_t i0, const RaggedResponse<Isa>& ragged) {
    convolve_block<Isa, K, S>(c, i0, ragged);
}

// A block of K accumulators by its band, from -T and +T at once, stored if
// every output's two sums agree (band.h); else summed in full.
template <class Isa, int K, Schedule S>
[[gnu::noinline]] void band_block(const Convolution& c, std::size_t i0, const RaggedResponse<Isa>& ragged,
                                  const BandStart b) {
    using V = typename Isa::V;
    constexpr std::size_t L = Isa::lanes;
    const V start[2] = {Isa::set1(-b.bound), Isa::set1(b.bound)};
    V acc[2][K];
    sum_block<Isa, K, 2, S>(c, i0, b.from, ragged, start, acc);
    const bool zero_allowed = bits_of(b.bound) == 0;
    bool agree = true;
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) agree = Isa::lanes_agree(acc[0][k], acc[1][k], zero_allowed) && agree;
    if (!agree) return convolve_block_apart<Isa, K, S>(c, i0, ragged);
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) store_sums<Isa>(c, i0 + static_cast<std::size_t>(k) * L, acc[0][k]);
}

// One output, in scalar code: the sums of the first few outputs of a range.
[[gnu::always_inline]] inline void convolve_one(const Convolution& c, std::size_t i, PrefixMagnitude& prefix) {
    const double s = banded_or_full_sum(c, i, prefix);
    c.out[i] = c.y ? s - c.y[i] : s;
    if (c.delayed && i + 1 < c.n) c.delayed[i + 1] = 0.0 * c.u[i + 1] + s;
}

// A block of k accumulators at i0 for 0 < k < K, k known only at run time.
template <class Isa, int K, Schedule S>
[[gnu::always_inline]] inline void convolve_short_block(int k, const Convolution& c, std::size_t i0,
                                                        const RaggedResponse<Isa>& ragged) {
    if constexpr (K > 1) {
        if (k == K - 1) return convolve_block_apart<Isa, K - 1, S>(c, i0, ragged);
        return convolve_short_block<Isa, K - 1, S>(k, c, i0, ragged);
    }
}

template <class Isa, int K, Schedule S>
void convolve_blocked(const Convolution& c, std::size_t first, std::size_t last) {
    static_assert(K % 2 == 0, "a band runs half the accumulators");
    constexpr std::size_t L = Isa::lanes;
    if (first >= last) return;
    if (c.delayed && first == 0) c.delayed[0] = 0.0 * c.u[0] + 0.0;
    const std::size_t partial = (last - first) % (K * L);  // outputs before the first whole block
    const std::size_t singles = partial % L;
    PrefixMagnitude prefix{c.prefix_seen, c.prefix_largest};
    for (std::size_t i = first; i < first + singles; ++i) convolve_one(c, i, prefix);
    if (last - first < L) return;

    const RaggedResponse<Isa> ragged(c.w);  // last >= L: w[0 .. L-1] exist
    if (partial >= L)
        convolve_short_block<Isa, K, S>(static_cast<int>(partial / L), c, first + singles, ragged);
    // Whole blocks: by their band, in two halves of K/2 accumulators that
    // each run from -T and +T (K accumulators' worth of registers), where
    // band_start allows; else in full.
    constexpr std::size_t half = K / 2 * L;
    for (std::size_t i0 = first + partial; i0 < last; i0 += K * L) {
        const BandStart low = band_start(c, i0, half, prefix);
        if (!low.use) {
            convolve_block_apart<Isa, K, S>(c, i0, ragged);
            continue;
        }
        band_block<Isa, K / 2, S>(c, i0, ragged, low);
        const BandStart high = band_start(c, i0 + half, half, prefix);
        if (high.use) band_block<Isa, K / 2, S>(c, i0 + half, ragged, high);
        else convolve_block_apart<Isa, K / 2, S>(c, i0 + half, ragged);
    }
}

}  // namespace
}  // namespace tf1::model
