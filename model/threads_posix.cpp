// Threads of a call on Linux: pthreads, TF1_THREADS from the environment,
// the processors from this process's affinity mask.
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>

#include "thread_groups.h"
#include "thread_request.h"
#include "threads.h"

namespace tf1::model {
namespace {

void* part_thread(void* arg) {
    const unsigned flags = run_one_part(*static_cast<const OnePart*>(arg));
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(flags));
}

struct Pthreads {
    using Handle = pthread_t;
    static bool start(const OnePart& p, pthread_t& thread) {
        return pthread_create(&thread, nullptr, part_thread, const_cast<OnePart*>(&p)) == 0;
    }
    static unsigned join(pthread_t thread) {
        void* flags = nullptr;
        pthread_join(thread, &flags);
        return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(flags));
    }
};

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

void run_parts(PartFn part, const void* job, unsigned parts) { run_parts_with<Pthreads>(part, job, parts); }

}  // namespace tf1::model
