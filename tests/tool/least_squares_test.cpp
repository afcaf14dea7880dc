// The minimizer on problems it is not shielded from by the engine's scaling:
// residuals near the top of the double range, where trial points overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/least_squares.h"
#include "fit/model_evaluator.h"
#include "fit/plugin.h"

namespace tf1::engine {
namespace {

// y of a stable system at `level`: with a1 = -0.8 the output settles at 3.75
// times the input, so near the top of the range trial points with a1 closer
// to -1 overflow.
struct Data {
    std::vector<double> u, y;
};

Data step_data(double level) {
    Data d;
    double past_u = 0, past_y = 0;
    for (int k = 0; k < 200; ++k) {
        const double u = (k * 7919 % 13) < 6 ? -1.0 : 1.0;
        const double y = 0.5 * u + 0.25 * past_u + 0.8 * past_y;
        d.u.push_back(u);
        d.y.push_back(y * level);
        past_u = u;
        past_y = y;
    }
    return d;
}

TEST(LeastSquares, AnOverflowedTrialPointNeverLooksBetterThanAFiniteOne) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    for (const double level : {1.0, 1e300, 1e307})
        for (const double a1 : {0.0, -0.5, -0.9, -0.95}) {
            const Data d = step_data(level);
            ModelEvaluator model(plugin, Form::three_parameter, d.u, d.y);
            const FitOutcome out = fit_least_squares(model, {0.5 * level, 0.25 * level, a1}, FitSettings{});
            SCOPED_TRACE(testing::Message() << "level " << level << ", a1 " << a1 << ": " << out.status << ", "
                                            << out.message);
            // Wherever it stops, it stops at a point whose residuals are finite
            // and no worse than those of the start.
            std::vector<double> r0(d.y.size());
            model.residual(std::vector<double>{0.5 * level, 0.25 * level, a1}.data(), r0.data());
            double rss = 0, start = 0;  // in units of level^2
            for (std::size_t k = 0; k < d.y.size(); ++k) {
                rss += (out.residual[k] / level) * (out.residual[k] / level);
                start += (r0[k] / level) * (r0[k] / level);
            }
            ASSERT_TRUE(std::isfinite(rss));
            EXPECT_LE(rss, start);
            if (out.converged) {
                EXPECT_NEAR(out.params.back(), -0.8, 1e-6);
            }
        }
}

}  // namespace
}  // namespace tf1::engine
