// The warning before a long fit: its time phase by phase, and the
// decimation that would shorten it.
#include <gtest/gtest.h>

#include "fit/decimation.h"
#include "fit/fit_cost.h"
#include "lag_records.h"

namespace tf1::engine {
namespace {

using test_records::first_order_log;

// The costs are set by hand, so nothing is timed: 100 s of recursion and 20 s of plug-in make the
// 120 s reported as 2 minutes. The two records differ in whether decimation can help.
TEST(FitCost, WarnsOfALongFitPhaseByPhaseAndNamesTheFactorAutoTakes) {
    const DataSet oversampled = first_order_log(200000, 3000, 500, 300);
    const DataSet fast = first_order_log(200000, 5, 20);
    FitCost cost;
    cost.call_seconds = 5;
    cost.plugin_seconds = 20;
    cost.recursion_seconds = 100;
    cost.candidates = 21;
    cost.fit_seconds = 120;
    const std::optional<std::string> slow = long_fit_warning(cost, oversampled, Form::three_parameter);
    ASSERT_TRUE(slow);
    EXPECT_NE(slow->find("the fit will take about 2 minutes: 100 s on the difference equation (21 candidate delays), "
                         "then 20 s through the plug-in"),
              std::string::npos)
        << *slow;
    // The factor named is the one the chooser takes, whatever the timing.
    const int factor = choose_decimation(oversampled, Form::three_parameter).factor;
    EXPECT_EQ(factor, 49);  // about 3000 / 60
    // 200000 / 49 = 4081.6, reported as 4082 samples.
    EXPECT_NE(slow->find("--decimate auto would fit it at K = 49 (4082 samples"), std::string::npos) << *slow;
    // Ten times the cost per call must leave the suggested factor alone. The space after the
    // number in the search keeps 49 from matching 490.
    cost.call_seconds = 50;
    EXPECT_NE(long_fit_warning(cost, oversampled, Form::three_parameter)->find("at K = " + std::to_string(factor) + " "), std::string::npos);
    // The same cost on the fast record still warns, but gives the reason instead of suggesting a
    // decimation.
    const std::optional<std::string> not_oversampled = long_fit_warning(cost, fast, Form::three_parameter);
    ASSERT_TRUE(not_oversampled);
    EXPECT_EQ(not_oversampled->find("--decimate"), std::string::npos) << *not_oversampled;
    EXPECT_NE(not_oversampled->find("not oversampled"), std::string::npos);
    // A fit of exactly the threshold is not announced; the warning needs more than that.
    cost.fit_seconds = kAnnouncedFitSeconds;
    EXPECT_FALSE(long_fit_warning(cost, oversampled, Form::three_parameter));
}

}  // namespace
}  // namespace tf1::engine
