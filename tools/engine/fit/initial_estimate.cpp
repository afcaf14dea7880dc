/*
 * Computes starting parameters for a fit without any guess from the user. A linear equation-error
 * regression gives the first estimate; each further round simulates the model at the current
 * parameters and uses that output as instruments for a new estimate. Unless the caller keeps
 * unstable poles, every estimate is made stable before it is simulated.
 */
#include "fit/initial_estimate.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "fit/arx_regression.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

constexpr int kInstrumentalIterations = 4;

// Reflects an unstable pole into the unit circle (a1 -> 1/a1); returns the
// unstable value it replaced.
std::optional<double> stabilize(std::vector<double>& params) {
    double& a1 = params.back();
    if (std::abs(a1) < 1) return std::nullopt;
    const double unstable = a1;
    // For example -1.25 becomes -0.8. A value of exactly 1 or -1 is its own reciprocal and would
    // stay on the circle, so it shrinks to 0.99 of itself.
    a1 = std::abs(a1) > 1 ? 1 / a1 : 0.99 * a1;
    return unstable;
}

}  // namespace

StartingPoint automatic_start(OutputErrorModel& model, const DataSet& data, bool keep_unstable, int threads) {
    const Form form = model.form();
    StartingPoint start;
    const std::optional<std::vector<double>> arx = arx_least_squares(form, data.u, data.y, threads);
    if (!arx) {
        start.params.assign(static_cast<std::size_t>(parameter_count(form)), 0.0);
        start.how = "zeros (the equation-error least-squares problem is rank deficient: the regressors do not "
                    "determine the parameters)";
        return start;
    }
    start.params = *arx;
    // The last reflection, if the final estimate needed one: the unstable a1 it replaced.
    double reflected_from = 0;
    bool reflected = false;
    auto keep_stable = [&] {
        if (keep_unstable) return;
        // Overwritten at each estimate, so an early reflection is forgotten when the last estimate
        // is stable by itself.
        const std::optional<double> from = stabilize(start.params);
        reflected = from.has_value();
        if (reflected) reflected_from = *from;
    };
    keep_stable();
    int iterations = 0;
    const ArxInstrumental instrumental(form, data.u, data.y);
    for (; iterations < kInstrumentalIterations; ++iterations) {
        const std::vector<double> simulated = model.simulate(start.params.data());
        const std::optional<std::vector<double>> iv = instrumental.estimate(simulated, threads);
        // A failed round leaves the parameters of the round before, and the count reports only
        // completed rounds.
        if (!iv) break;
        start.params = *iv;
        keep_stable();
    }
    start.how = "equation-error (ARX) least squares, " + std::to_string(iterations) + " instrumental-variable iterations";
    if (reflected) start.reflected_from = reflected_from;
    if (reflected)
        start.how += "; its unstable pole reflected inside the unit circle, a1 = " + g(reflected_from) + " -> " +
                     g(start.params.back()) + " (--unstable allow keeps it)";
    else if (std::abs(start.params.back()) >= 1)
        start.how += "; unstable pole kept (--unstable allow)";
    return start;
}

}  // namespace tf1::engine
