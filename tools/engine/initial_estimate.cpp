#include "initial_estimate.h"

#include <cmath>
#include <optional>

#include "small_linear.h"

namespace tf1::engine {
namespace {

constexpr int kInstrumentalIterations = 4;

// Regressors of y_k = b0 u_k + b1 u_(k-1) - a1 y_(k-1), in parameter order.
std::vector<double> regressor(Form form, const std::vector<double>& u, const std::vector<double>& past,
                              std::size_t k) {
    if (form == Form::two_parameter) return {u[k], -past[k - 1]};
    return {u[k], u[k - 1], -past[k - 1]};
}

// Solves sum z_k phi_k^T theta = sum z_k y_k, with z built from `instrument`
// in place of y (z = phi when instrument is y: ordinary least squares).
std::optional<std::vector<double>> solve_normal(Form form, const DataSet& d, const std::vector<double>& instrument) {
    const std::size_t p = static_cast<std::size_t>(parameter_count(form));
    std::vector<double> a(p * p, 0.0), b(p, 0.0);
    for (std::size_t k = 1; k < d.u.size(); ++k) {
        const std::vector<double> phi = regressor(form, d.u, d.y, k);
        const std::vector<double> z = regressor(form, d.u, instrument, k);
        for (std::size_t i = 0; i < p; ++i) {
            for (std::size_t j = 0; j < p; ++j) a[i * p + j] += z[i] * phi[j];
            b[i] += z[i] * d.y[k];
        }
    }
    return solve_linear(a, b);
}

// Reflects an unstable pole into the unit circle (a1 -> 1/a1).
bool stabilize(std::vector<double>& params) {
    double& a1 = params.back();
    if (std::abs(a1) < 1) return false;
    a1 = std::abs(a1) > 1 ? 1 / a1 : 0.99 * a1;
    return true;
}

}  // namespace

StartingPoint automatic_start(ModelEvaluator& model, const DataSet& data) {
    const Form form = model.form();
    StartingPoint start;
    const std::optional<std::vector<double>> arx = solve_normal(form, data, data.y);
    if (!arx) {
        start.params.assign(static_cast<std::size_t>(parameter_count(form)), 0.0);
        start.how = "zeros (the equation-error least-squares problem is singular)";
        return start;
    }
    start.params = *arx;
    int iterations = 0;
    bool reflected = stabilize(start.params);
    for (; iterations < kInstrumentalIterations; ++iterations) {
        const std::vector<double> simulated = model.simulate(start.params.data());
        const std::optional<std::vector<double>> iv = solve_normal(form, data, simulated);
        if (!iv) break;
        start.params = *iv;
        reflected = stabilize(start.params) || reflected;
    }
    start.how = "equation-error (ARX) least squares, " + std::to_string(iterations) +
                " instrumental-variable iterations" + (reflected ? ", unstable pole reflected inside |a1| < 1" : "");
    return start;
}

}  // namespace tf1::engine
