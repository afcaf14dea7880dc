// One convolution (convolution.h) run by a kernel over its outputs, split
// among threads when TF1_THREADS asks and the call is long enough.
#pragma once

#include "convolution.h"

namespace tf1::model {

// The threads this call's convolution will use: 1 for short calls, without
// reading anything; else from TF1_THREADS, the processors and the length
// (output_split.h).
unsigned threads_for_call(std::size_t n);

// The n outputs of c on `parts` threads (the calling thread one of them),
// in chunks of equal cost (output_split.h) that each thread takes in turn;
// the same bits for every number of threads.  The work region must be
// written in full before: the threads only read it.
void convolve_in_parts(ConvolveKernel kernel, const Convolution& c, unsigned parts);

// The same with threads_for_call(n) parts: what each exported call runs.
inline void convolve(ConvolveKernel kernel, const Convolution& c) {
    convolve_in_parts(kernel, c, threads_for_call(c.n));
}

}  // namespace tf1::model
