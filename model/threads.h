// The few things of the operating system that a call split among threads
// needs: the request in TF1_THREADS, the number of processors, and running
// the parts.  Nothing here keeps state: each call asks afresh.
#pragma once

namespace tf1::model {

// TF1_THREADS as read_thread_request reads it (thread_request.h).
unsigned thread_request();

// The processors this process may run on; at least 1.
unsigned processor_count();

using PartFn = void (*)(const void* job, unsigned part);

// Runs part(job, t) for t = 0 .. parts-1, part 0 on the calling thread and
// each other part on a thread of its own, and returns when all are done.  A
// thread that cannot be started leaves its parts to the thread that asked,
// so every part runs whatever the system allows.  Each thread computes in
// the caller's floating-point control state (rounding mode, exception masks,
// flush-to-zero, denormals-are-zero), and the exception flags the threads
// raise are raised in the caller's status, as if the call had run on one
// thread.  The threads share nothing writable but what the parts write.
void run_parts(PartFn part, const void* job, unsigned parts);

}  // namespace tf1::model
