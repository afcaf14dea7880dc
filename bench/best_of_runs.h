// The timing loop the benchmark programs share: on a shared machine the
// best of many short runs is the one least disturbed by others.
#pragma once

#include <chrono>
#include <limits>

namespace tf1::bench {

// The fewest seconds per call of `call` over up to `runs` timed runs of at
// least `seconds` / `runs` each, the clock read once per `batch` calls; after
// three runs, no new run starts once all of them have taken `cap` seconds.
template <class Call>
double best_seconds_per_call(Call&& call, double seconds, long batch = 1, int runs = 25,
                             double cap = std::numeric_limits<double>::infinity()) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    double best = std::numeric_limits<double>::infinity();
    const auto all_runs = Clock::now();
    for (int run = 0; run < runs && (run < 3 || since(all_runs) < cap); ++run) {
        long calls = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            for (long k = 0; k < batch; ++k) call();
            calls += batch;
            elapsed = since(start);
        } while (elapsed < seconds / runs);
        const double per_call = elapsed / static_cast<double>(calls);
        if (per_call < best) best = per_call;
    }
    return best;
}

}  // namespace tf1::bench
