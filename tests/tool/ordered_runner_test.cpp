// Jobs run on a few threads are handed over in their order, and all of them
// are done even where the system refuses to start a thread (a small address
// space leaves no room for a thread's stack).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/ordered_runner.h"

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
