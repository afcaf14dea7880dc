// Runs independent jobs on a few threads and hands their results over in
// the order of the jobs, so that the output is that of a sequential run.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace tf1::engine {

// work(i) -> Result for i = 0 .. count-1 on up to `jobs` threads; then
// deliver(i, result, error) in increasing i, where exactly one of result and
// error is set (error: what work(i) threw).
template <class Result, class Work, class Deliver>
void run_in_order(std::size_t count, int jobs, Work work, Deliver deliver) {
    std::vector<std::optional<Result>> results(count);
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < count;) {
            try {
                results[i].emplace(work(i));
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, jobs)), count);
    std::vector<std::thread> pool;
    // A thread the system will not start (no room for its stack, a limit on
    // threads) leaves its share to those running: the results are the same.
    try {
        pool.reserve(threads);
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::exception&) {
    }
    worker();
    for (std::thread& t : pool) t.join();
    for (std::size_t i = 0; i < count; ++i) deliver(i, results[i] ? &*results[i] : nullptr, errors[i]);
}

// work(i) for i = 0 .. count-1 on up to `jobs` threads, for what each part
// writes; once all are done, the first part's error (in the parts' order)
// is thrown again.
template <class Work>
void run_parts(std::size_t count, int jobs, Work work) {
    run_in_order<bool>(
        count, jobs,
        [&](std::size_t i) {
            work(i);
            return true;
        },
        [](std::size_t, const bool*, const std::exception_ptr& error) {
            if (error) std::rethrow_exception(error);
        });
}

}  // namespace tf1::engine
