// One convolution (convolution.h) run by a kernel over its outputs, split
// among threads when TF1_THREADS asks and the call is long enough.
#pragma once

#include "convolution.h"

namespace tf1::model {

// The threads this call's convolutions may use: 1 for short calls, without
// reading anything; else from TF1_THREADS, the processors and the length
// (output_split.h).
unsigned threads_for_call(std::size_t n);

// Of `threads`, as many as the real cost of c warrants (a band makes a
// long convolution cheap): each thread at least kTermsPerThread.
unsigned threads_for_cost(const Convolution& c, unsigned threads);

// The n outputs of c on `parts` threads (the calling thread one of them),
// in chunks of equal real cost (output_split.h) that each thread takes in turn;
// the same bits for every number of threads.  The work region must be
// written in full before: the threads only read it.
void convolve_in_parts(ConvolveKernel kernel, const Convolution& c, unsigned parts);

// The same with the threads the call and its cost warrant.
inline void convolve(ConvolveKernel kernel, const Convolution& c, unsigned threads) {
    convolve_in_parts(kernel, c, threads_for_cost(c, threads));
}

}  // namespace tf1::model
