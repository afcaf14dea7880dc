// How a call's outputs are split among threads.  Output i of a convolution
// costs i + 1 terms, or at most a band's cost where the band skips its
// oldest terms (band.h), so the parts hold equal costs (equal areas under
// the cost), not equal numbers of outputs.  Any split gives the same bits:
// each output is its own sum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tf1::model {

// The first output of part t of `parts` (t = parts gives n): about the
// output below which t / parts of the terms lie, moved to the nearest
// position a multiple of kWholeBlocks (kernel_table.h) before n, so that
// every part but the first runs whole blocks of every kernel.  Never
// decreasing in t; a part may be empty.
// `cap` is the most one output costs (0: no cap, i + 1 terms each).
std::size_t part_start(std::size_t n, unsigned parts, unsigned t, std::uint64_t cap = 0);

// The cost of the outputs 0 .. b-1, each i + 1 terms or at most `cap`.
std::uint64_t cost_below(std::uint64_t b, std::uint64_t cap);

// At most this many threads to a call, whatever is asked.
inline constexpr unsigned kMaxThreads = 256;

// Each thread gets at least this many terms, about 200 us of work: starting
// and joining a thread costs tens of microseconds on this virtual machine,
// and the caller starts them one after another.  Measured with
// bench/thread_crossover (docs/performance.md).
inline constexpr double kTermsPerThread = 4.0e6;

// The threads for a convolution of `terms` terms: `requested` (0: one per
// processor, `processors`), at most kMaxThreads, and no more than leave
// kTermsPerThread to each.  At least 1.
unsigned threads_for(double terms, unsigned requested, unsigned processors);

}  // namespace tf1::model
