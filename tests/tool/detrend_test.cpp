// The line removed by --detrend linear.
#include <gtest/gtest.h>

#include "numerics/detrend.h"

namespace tf1::engine {
namespace {

TEST(Detrend, TheLeastSquaresLine) {
    std::vector<double> x;
    for (int k = 0; k < 101; ++k) x.push_back(3 + 0.5 * k + (k % 2 == 0 ? 0.25 : -0.25));
    const Line line = fit_line(x);
    EXPECT_NEAR(line.slope, 0.5, 1e-12);
    EXPECT_NEAR(line.offset, 3 + 0.25 / 101, 1e-12);  // 51 samples up, 50 down
    EXPECT_EQ(fit_line({7.0}).slope, 0.0);
    EXPECT_EQ(fit_line({7.0}).offset, 7.0);
}

}  // namespace
}  // namespace tf1::engine
