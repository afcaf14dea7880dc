// The value of TF1_THREADS, read: how many threads a long call may use.
#pragma once

namespace tf1::model {

// Decimal digits only, at most 31 characters: 0 asks for one thread per
// processor (returned as 0), N for N threads (above kMaxThreads,
// kMaxThreads).  Anything else -- no variable (null), an empty value, a
// sign, a space, a letter, a longer value -- is one thread: a host that
// knows nothing of threads gets none.
unsigned read_thread_request(const char* text);

}  // namespace tf1::model
