#include "convolve_in_parts.h"

#include <atomic>

#include "band.h"
#include "kernel_table.h"
#include "output_split.h"
#include "threads.h"

namespace tf1::model {
namespace {

// The outputs are cut into kChunksPerThread times as many chunks of equal
// cost as there are threads, and each thread takes the next chunk not yet
// taken until none is left.  A fixed share per thread would make every call
// wait for the slowest thread, and on a shared machine some threads run at
// half speed for a whole call (two to a processor): with 15 threads at
// n = 100,000 a fixed share took 34 ms a convolution, chunks taken in turn
// 20 ms (docs/performance.md).  Which thread computes an output never
// changes its bits.
constexpr unsigned kChunksPerThread = 8;

struct Job {
    ConvolveKernel kernel;
    const Convolution* c;
    unsigned chunks;
    std::atomic<unsigned>* next;  // the first chunk not yet taken
};

void run_part(const void* job, unsigned) {
    const Job& j = *static_cast<const Job*>(job);
    const std::size_t n = j.c->n;
    const std::uint64_t cap = band_output_cost(*j.c);
    // A thread's chunks come in increasing order: the bound on the inputs
    // before each (band.h) grows from the last one's, and the thread reads
    // the record once instead of from its start for every chunk.
    Convolution chunk = *j.c;
    for (unsigned k = j.next->fetch_add(1, std::memory_order_relaxed); k < j.chunks;
         k = j.next->fetch_add(1, std::memory_order_relaxed)) {
        const std::size_t first = part_start(n, j.chunks, k, cap);
        if (chunk.band_lags != 0 && first > chunk.band_lags) {
            const std::size_t before = first - chunk.band_lags + 1;  // where the chunk's first band starts
            if (before > chunk.prefix_seen) {
                chunk.prefix_largest = largest_magnitude(chunk.u, chunk.prefix_seen, before, chunk.prefix_largest);
                chunk.prefix_seen = before;
            }
        }
        j.kernel(chunk, first, part_start(n, j.chunks, k + 1, cap));
    }
}

}  // namespace

unsigned threads_for_call(std::size_t n) {
    const double terms = convolution_terms(n, 1);
    // Asking the system costs a microsecond or so: short calls never ask.
    if (terms < 2 * kTermsPerThread) return 1;
    const unsigned requested = thread_request();
    if (requested == 1) return 1;
    return threads_for(terms, requested, requested == 0 ? processor_count() : 1);
}

unsigned threads_for_cost(const Convolution& c, unsigned threads) {
    if (threads <= 1) return threads;
    const double cost = static_cast<double>(cost_below(c.n, band_output_cost(c)));
    return threads_for(cost, threads, threads);
}

void convolve_in_parts(ConvolveKernel kernel, const Convolution& c, unsigned parts) {
    if (parts <= 1) return kernel(c, 0, c.n);
    std::atomic<unsigned> next{0};
    const Job job{kernel, &c, parts * kChunksPerThread, &next};
    run_parts(run_part, &job, parts);
}

}  // namespace tf1::model
