/*
 * Turns the cost of outputs into split points: cost_below sums it in closed form, part_start
 * inverts that sum by binary search, and threads_for limits threads by the work.
 */
#include "output_split.h"

#include "kernel_table.h"

namespace tf1::model {

// b < 2^32, so this fits in 64 bits.
std::uint64_t cost_below(std::uint64_t b, std::uint64_t cap) {
    if (cap == 0 || b <= cap) return b * (b + 1) / 2;
    // A triangle, then a flat part: b = 5, cap = 3 gives 6 + 6 = 12.
    return cap * (cap + 1) / 2 + (b - cap) * cap;
}

std::size_t part_start(std::size_t n, unsigned parts, unsigned t, std::uint64_t cap) {
    if (t == 0) return 0;
    if (t >= parts) return n;
    const std::uint64_t total = cost_below(n, cap);
    // t / parts of the total, without overflow.
    const std::uint64_t target = total / parts * t + total % parts * t / parts;
    std::size_t low = 0, high = n;  // the first b whose terms reach the target
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (cost_below(mid, cap) < target) low = mid + 1;
        else high = mid;
    }
    // Rounds to the nearest block count: n = 1000, low = 700 gives 348 / 96 = 3, so the part
    // starts at 712.
    const std::size_t blocks = (n - low + kWholeBlocks / 2) / kWholeBlocks;
    return blocks * kWholeBlocks >= n ? 0 : n - blocks * kWholeBlocks;
}

unsigned threads_for(double terms, unsigned requested, unsigned processors) {
    unsigned threads = requested == 0 ? processors : requested;
    if (threads > kMaxThreads) threads = kMaxThreads;
    while (threads > 1 && terms < kTermsPerThread * threads) --threads;
    return threads < 1 ? 1 : threads;
}

}  // namespace tf1::model
