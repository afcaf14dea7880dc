// Threads of a call on Linux: pthreads, TF1_THREADS from the environment,
// the processors from this process's affinity mask.
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>

#include "fp_state.h"
#include "thread_request.h"
#include "threads.h"

namespace tf1::model {
namespace {

// Parts [first, last) of a call; `control` is the caller's state without flags.
struct Span {
    PartFn part;
    const void* job;
    unsigned first, last;
    unsigned control;
};

void run_span(const Span& s);

void* span_thread(void* arg) {
    const Span& s = *static_cast<const Span*>(arg);
    write_fp_state(s.control);
    run_span(s);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(read_fp_state() & kExceptionFlags));
}

// The upper half on a new thread, the lower half here, split again until
// one part is left: threads start in a tree, log2(parts) deep, each frame
// holding one thread.
void run_span(const Span& s) {
    if (s.last - s.first <= 1) {
        if (s.first < s.last) s.part(s.job, s.first);
        return;
    }
    const unsigned middle = s.first + (s.last - s.first) / 2;
    Span upper{s.part, s.job, middle, s.last, s.control};
    pthread_t thread;
    const bool started = pthread_create(&thread, nullptr, span_thread, &upper) == 0;
    run_span(Span{s.part, s.job, s.first, middle, s.control});
    if (!started) return run_span(upper);
    void* flags = nullptr;
    pthread_join(thread, &flags);
    raise_fp_flags(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(flags)));
}

}  // namespace

unsigned thread_request() { return read_thread_request(std::getenv("TF1_THREADS")); }

unsigned processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    unsigned count = 0;
    for (const auto word : set.__bits)
        for (auto bits = word; bits != 0; bits &= bits - 1) ++count;  // no call to a popcount routine
    return count > 0 ? count : 1;
}

void run_parts(PartFn part, const void* job, unsigned parts) {
    run_span(Span{part, job, 0, parts, read_fp_state() & ~kExceptionFlags});
}

}  // namespace tf1::model
