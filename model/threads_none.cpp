// Systems without a thread interface of the library's own (WebAssembly,
// for one): every call runs on the calling thread.
#include "threads.h"

namespace tf1::model {

unsigned thread_request() { return 1; }

unsigned processor_count() { return 1; }

void run_parts(PartFn part, const void* job, unsigned parts) {
    for (unsigned t = 0; t < parts; ++t) part(job, t);
}

}  // namespace tf1::model
