#include "convolve_in_parts.h"

#include "kernel_table.h"
#include "output_split.h"
#include "threads.h"

namespace tf1::model {
namespace {

struct Job {
    ConvolveKernel kernel;
    const Convolution* c;
    unsigned parts;
};

void run_part(const void* job, unsigned t) {
    const Job& j = *static_cast<const Job*>(job);
    const std::size_t n = j.c->n;
    j.kernel(*j.c, part_start(n, j.parts, t), part_start(n, j.parts, t + 1));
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

void convolve_in_parts(ConvolveKernel kernel, const Convolution& c, unsigned parts) {
    if (parts <= 1) return kernel(c, 0, c.n);
    const Job job{kernel, &c, parts};
    run_parts(run_part, &job, parts);
}

}  // namespace tf1::model
