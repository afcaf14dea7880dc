#include "fit/initial_estimate.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "numerics/small_linear.h"
#include "report/text_format.h"

namespace tf1::engine {
namespace {

constexpr int kInstrumentalIterations = 4;

// The columns of the regressors of y_k = b0 u_k + b1 u_(k-1) - a1 y_(k-1),
// k = 1..n-1, in parameter order, with `past` in place of y.
std::vector<double> regressors(Form form, const std::vector<double>& u, const std::vector<double>& past) {
    const std::size_t m = u.size() - 1;
    std::vector<double> columns;
    columns.reserve(3 * m);
    columns.insert(columns.end(), u.begin() + 1, u.end());
    if (form == Form::three_parameter) columns.insert(columns.end(), u.begin(), u.end() - 1);
    for (std::size_t k = 0; k < m; ++k) columns.push_back(-past[k]);
    return columns;
}

// The instrumental-variable estimate with instruments built from
// `instrument` in place of y; when instrument is y, the ordinary
// least-squares (ARX) estimate.  Both by QR, not the normal equations.
std::optional<std::vector<double>> solve_regression(Form form, const DataSet& d, const std::vector<double>& instrument) {
    return solve_instrumental(regressors(form, d.u, instrument), regressors(form, d.u, d.y),
                              std::vector<double>(d.y.begin() + 1, d.y.end()),
                              static_cast<std::size_t>(parameter_count(form)));
}

// Reflects an unstable pole into the unit circle (a1 -> 1/a1); returns the
// unstable value it replaced.
std::optional<double> stabilize(std::vector<double>& params) {
    double& a1 = params.back();
    if (std::abs(a1) < 1) return std::nullopt;
    const double unstable = a1;
    a1 = std::abs(a1) > 1 ? 1 / a1 : 0.99 * a1;
    return unstable;
}

}  // namespace

StartingPoint automatic_start(OutputErrorModel& model, const DataSet& data, bool keep_unstable) {
    const Form form = model.form();
    StartingPoint start;
    const std::optional<std::vector<double>> arx = solve_regression(form, data, data.y);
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
        const std::optional<double> from = stabilize(start.params);
        reflected = from.has_value();
        if (reflected) reflected_from = *from;
    };
    keep_stable();
    int iterations = 0;
    for (; iterations < kInstrumentalIterations; ++iterations) {
        const std::vector<double> simulated = model.simulate(start.params.data());
        const std::optional<std::vector<double>> iv = solve_regression(form, data, simulated);
        if (!iv) break;
        start.params = *iv;
        keep_stable();
    }
    start.how = "equation-error (ARX) least squares, " + std::to_string(iterations) + " instrumental-variable iterations";
    if (reflected)
        start.how += "; its unstable pole reflected inside the unit circle, a1 = " + g(reflected_from) + " -> " +
                     g(start.params.back()) + " (--unstable allow keeps it)";
    else if (std::abs(start.params.back()) >= 1)
        start.how += "; unstable pole kept (--unstable allow)";
    return start;
}

}  // namespace tf1::engine
