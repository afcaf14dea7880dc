// The TF1_THREADS value `tf1 fit` gives its plug-in calls: --threads,
// else the user's own variable, else all processors; with -j, jobs x
// threads stay within the processors.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fit/plugin_threads.h"

namespace tf1::engine {
namespace {

TEST(PluginThreads, GivenElseInheritedElseAllProcessorsSharedAmongJobs) {
    struct Case {
        std::optional<int> given;
        bool environment_set;
        int jobs;
        unsigned processors;
        std::optional<std::string> value;
    } const cases[] = {
        {std::nullopt, false, 1, 15, "15"},   // default: all processors
        {std::nullopt, false, 4, 15, "3"},    // shared among 4 jobs
        {std::nullopt, false, 32, 15, "1"},   // more jobs than processors: one each
        {std::nullopt, true, 1, 15, std::nullopt},  // the user's TF1_THREADS stays
        {std::nullopt, true, 4, 15, std::nullopt},
        {1, true, 1, 15, "1"},                // --threads over the user's variable
        {7, false, 1, 15, "7"},
        {7, false, 2, 15, "7"},               // 2 x 7 <= 15
        {7, false, 3, 15, "5"},               // 3 x 7 > 15: cut to 5
        {0, false, 1, 15, "15"},              // 0: one per processor
        {0, false, 5, 15, "3"},
        {64, false, 1, 15, "15"},             // never more than the processors
        {7, false, 1, 1, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin_threads_value(c.given, c.environment_set, c.jobs, c.processors), c.value)
            << "given " << (c.given ? std::to_string(*c.given) : "none") << ", set " << c.environment_set
            << ", jobs " << c.jobs << ", processors " << c.processors;
}

}  // namespace
}  // namespace tf1::engine
