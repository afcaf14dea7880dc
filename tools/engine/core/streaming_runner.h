// Runs independent jobs on a few threads, taken in order as threads come
// free (a slow job holds up no round of others), and hands each result over
// on the calling thread as soon as it and every job before it are done, so
// that what the caller sees is that of a sequential run.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tf1::engine {

// work(i) -> Result for i = 0 .. count-1 on up to `jobs` threads, never more
// than `ahead` (at least jobs) jobs past the first not yet handed over, so
// that results waiting for a slow one stay few; deliver(i, result, error) on
// this thread in increasing i (exactly one of result and error set; error:
// what work(i) threw), after which the result is freed.  With jobs <= 1 the
// jobs run here, one after the other.  A deliver that throws stops the run:
// no job is started after it, those running finish, and the exception
// propagates.
// idle() -> bool: called on a thread that finds every job started, so that
// it can do other work meanwhile (true: it did some, ask again; false: the
// thread ends).  Not with jobs <= 1.
template <class Result, class Work, class Deliver, class Idle>
void run_streaming_in_order(std::size_t count, int jobs, std::size_t ahead, Work work, Deliver deliver, Idle idle) {
    auto run_one = [&](std::size_t i, std::optional<Result>& result, std::exception_ptr& error) {
        try {
            result.emplace(work(i));
        } catch (...) {
            error = std::current_exception();
        }
    };
    // Every job on this thread, one after the other.
    auto run_here = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<Result> result;
            std::exception_ptr error;
            run_one(i, result, error);
            deliver(i, result ? &*result : nullptr, error);
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, jobs)), count);
    if (threads <= 1) return run_here();
    ahead = std::max(ahead, threads);
    std::vector<std::optional<Result>> results(count);
    std::vector<std::exception_ptr> errors(count);
    std::vector<bool> done(count, false);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, delivered = 0;
    bool stop = false;
    auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || next >= count || next < delivered + ahead; });
            if (stop) return;
            if (next >= count) {
                lock.unlock();
                bool more = false;
                try {
                    more = idle();
                } catch (...) {  // the idle work is the caller's to redo; the thread ends
                }
                if (!more) return;
                lock.lock();
                continue;
            }
            const std::size_t i = next++;
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr error;
            run_one(i, result, error);
            lock.lock();
            results[i] = std::move(result);
            errors[i] = error;
            done[i] = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // A thread the system will not start (no room for its stack, a limit on
    // threads) leaves its share to those running; with none, the jobs run here.
    try {
        pool.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::exception&) {
    }
    auto finish = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : pool) t.join();
    };
    if (pool.empty()) return run_here();
    try {
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<Result> result;
            std::exception_ptr error;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return bool(done[i]); });
                result = std::move(results[i]);
                results[i].reset();
                error = errors[i];
            }
            deliver(i, result ? &*result : nullptr, error);
            {
                const std::lock_guard lock(mutex);
                delivered = i + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

template <class Result, class Work, class Deliver>
void run_streaming_in_order(std::size_t count, int jobs, std::size_t ahead, Work work, Deliver deliver) {
    run_streaming_in_order<Result>(count, jobs, ahead, work, deliver, [] { return false; });
}

}  // namespace tf1::engine
