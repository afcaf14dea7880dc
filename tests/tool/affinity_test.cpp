// The engine's thread pools take their size from the processors this process
// may run on, as `taskset` or a container leaves them, not from all the
// machine's: the delay screen, and the plug-in's TF1_THREADS of -j jobs.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "fit/delay_choice.h"
#include "fit/plugin_threads.h"
#include "platform/environment.h"

namespace tf1::engine {
namespace {

// Runs the calling thread on the first `count` processors it may use, and
// gives it back its own set afterwards.
class OnProcessors {
public:
    explicit OnProcessors(unsigned count) {
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &fewer), ++taken;
        pinned_ = taken == count && sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~OnProcessors() {
        if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool pinned() const { return pinned_; }

private:
    cpu_set_t saved_{};
    bool pinned_ = false;
};

TEST(Affinity, PoolsAreSizedByTheProcessorsThisProcessMayUse) {
    struct Case {
        unsigned processors;
        std::optional<int> threads;  // --threads
        int jobs;                    // -j
        int screen;                  // the delay screen's threads for 21 candidates
        const char* plugin;          // TF1_THREADS for each plug-in call
    };
    const std::vector<Case> cases = {
        {1, std::nullopt, 1, 1, "1"}, {2, std::nullopt, 1, 2, "2"}, {2, 0, 1, 2, "2"},
        {2, 8, 1, 2, "2"},            {2, std::nullopt, 2, 1, "1"}, {3, std::nullopt, 1, 3, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, -j " << c.jobs);
        const OnProcessors on(c.processors);
        if (!on.pinned()) continue;  // fewer processors here
        EXPECT_EQ(platform::processor_count(), c.processors);
        FitOptions options;
        options.plugin_threads = c.threads;
        options.concurrent_fits = c.jobs;
        EXPECT_EQ(screen_threads(options, 100000, 21), c.screen);
        EXPECT_EQ(screen_threads(options, kParallelScreenSamples - 1, 21), 1);
        unsetenv("TF1_THREADS");
        set_plugin_threads(c.threads, c.jobs);
        const char* value = getenv("TF1_THREADS");
        EXPECT_STREQ(value ? value : "(unset)", c.plugin);
        unsetenv("TF1_THREADS");
    }
}

}  // namespace
}  // namespace tf1::engine
