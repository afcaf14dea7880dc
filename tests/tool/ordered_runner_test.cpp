// Jobs run on a few threads are handed over in their order, and all of them
// are done even where the system refuses to start a thread (a small address
// space leaves no room for a thread's stack).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/ordered_runner.h"
#include "core/streaming_runner.h"

namespace tf1::engine {
namespace {

// Runs 40 jobs on `jobs` threads; true when every one came back once, in
// order, with its own result or its own error.
bool all_delivered_in_order(int jobs) {
    std::vector<std::size_t> order;
    bool right = true;
    run_in_order<std::size_t>(
        40, jobs,
        [](std::size_t i) {
            if (i % 7 == 3) throw std::runtime_error("job");
            return i * i;
        },
        [&](std::size_t i, const std::size_t* result, const std::exception_ptr& error) {
            order.push_back(i);
            right = right && (i % 7 == 3 ? result == nullptr && error : result && *result == i * i && !error);
        });
    bool in_order = order.size() == 40;
    for (std::size_t i = 0; in_order && i < order.size(); ++i) in_order = order[i] == i;
    return right && in_order;
}

TEST(OrderedRunner, DeliversEveryJobInOrder) {
    for (int jobs : {1, 2, 4, 64}) EXPECT_TRUE(all_delivered_in_order(jobs)) << jobs << " threads";
}

// Parts run for what they write: every part runs, and a part's error
// reaches the caller once all are done, the first in the parts' order when
// several throw, on one thread or several.
TEST(OrderedRunner, PartsRunAllAndTheFirstErrorReachesTheCaller) {
    for (const int jobs : {1, 3, 8}) {
        std::vector<int> wrote(6, 0);
        run_parts(6, jobs, [&](std::size_t i) { wrote[i] = static_cast<int>(i) + 1; });
        EXPECT_EQ(wrote, (std::vector<int>{1, 2, 3, 4, 5, 6})) << jobs << " threads";
        std::vector<int> ran(6, 0);
        try {
            run_parts(6, jobs, [&](std::size_t i) {
                ran[i] = 1;
                if (i == 4) throw std::runtime_error("part 4");
                if (i == 2) throw std::runtime_error("part 2");
            });
            ADD_FAILURE() << "no error reached the caller, " << jobs << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "part 2") << jobs << " threads";
        }
        EXPECT_EQ(ran, (std::vector<int>(6, 1))) << jobs << " threads";
    }
}

// The streaming runner: every job handed over once, in order, on the calling
// thread, with its own result or error; never more than `ahead` jobs started
// past the first not handed over; the idle work only once every job has
// started; a deliver that throws stops the jobs not yet started.
TEST(StreamingRunner, HandsOverEveryJobInOrderAsSoonAsItsTurnComes) {
    struct Case {
        int jobs;
        std::size_t ahead;
    };
    for (const Case c : {Case{1, 0}, Case{2, 2}, Case{4, 4}, Case{4, 9}, Case{8, 16}, Case{64, 1}}) {
        SCOPED_TRACE(testing::Message() << c.jobs << " threads, " << c.ahead << " ahead");
        const std::size_t count = 40;
        std::mutex mutex;
        std::size_t handed = 0, farthest = 0, idle_early = 0;
        std::atomic<std::size_t> started{0}, idle_calls{0};
        std::vector<std::size_t> order;
        bool right = true, here = true;
        const std::thread::id caller = std::this_thread::get_id();
        run_streaming_in_order<std::size_t>(
            count, c.jobs, c.ahead,
            [&](std::size_t i) {
                {
                    const std::lock_guard lock(mutex);
                    farthest = std::max(farthest, i + 1 - std::min(i + 1, handed));
                }
                ++started;
                // Jobs of uneven length, so that later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds(i % 5 == 0 ? 3000 : 100 * (i % 3)));
                if (i % 7 == 3) throw std::runtime_error("job");
                return i * i;
            },
            [&](std::size_t i, std::size_t* result, const std::exception_ptr& error) {
                order.push_back(i);
                here = here && std::this_thread::get_id() == caller;
                right = right && (i % 7 == 3 ? result == nullptr && error : result && *result == i * i && !error);
                const std::lock_guard lock(mutex);
                handed = i + 1;
            },
            [&] {
                // Every job taken; each of the other threads may hold one it
                // has taken but not yet begun (`started` counts from inside it).
                if (started + static_cast<std::size_t>(c.jobs) - 1 < count) ++idle_early;
                ++idle_calls;
                return false;
            });
        ASSERT_EQ(order.size(), count);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
        EXPECT_TRUE(right);
        EXPECT_TRUE(here);
        // A job i starts once i - ahead jobs are handed over (ahead at least the threads).
        EXPECT_LE(farthest, std::max<std::size_t>(c.ahead, static_cast<std::size_t>(c.jobs)));
        EXPECT_EQ(idle_early, 0u);
        if (c.jobs > 1) {
            EXPECT_GE(idle_calls.load(), 1u);
        }
    }
}

TEST(StreamingRunner, ADeliverThatThrowsStopsTheJobsNotStarted) {
    for (const int jobs : {1, 3}) {
        std::atomic<std::size_t> ran{0};
        EXPECT_THROW(run_streaming_in_order<int>(
                         100, jobs, 3,
                         [&](std::size_t) {
                             ++ran;
                             std::this_thread::sleep_for(std::chrono::microseconds(200));
                             return 0;
                         },
                         [](std::size_t i, int*, const std::exception_ptr&) {
                             if (i == 5) throw std::runtime_error("stop");
                         }),
                     std::runtime_error);
        // Those handed over, and at most `ahead` more.
        EXPECT_LE(ran.load(), 6u + 3u) << jobs;
    }
}

// The address space's current size, in bytes (Linux).
[[maybe_unused]] long mapped_bytes() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

TEST(OrderedRunner, ThreadsTheSystemRefusesLeaveTheirJobsToTheOthers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    const long now = mapped_bytes();
    ASSERT_GT(now, 0);
    // In a child: the limit stays there, and a std::terminate ends only it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t room = static_cast<rlim_t>(now) + (2u << 20);  // no room for an 8 MB stack
        const rlimit limit{room, room};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        // As many threads as jobs: more stacks than the few the C library
        // keeps from the threads of earlier tests.
        _exit(all_delivered_in_order(40) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace tf1::engine
