#include "fit/step_response.h"

#include <algorithm>
#include <cmath>

#include "fit/model_evaluator.h"
#include "readings/first_order.h"

namespace tf1::engine {

std::size_t step_response_length(const std::vector<double>& params) {
    const double pole = std::abs(params.back());  // |a1|
    if (!(pole < 1)) return 50;
    if (pole == 0) return 20;
    const double samples = lag_time_constant(pole, 6);  // six time constants
    return static_cast<std::size_t>(std::clamp(std::ceil(samples) + 1, 20.0, 5000.0));
}

StepResponse step_response(const Plugin& plugin, Form form, const std::vector<double>& params,
                           const std::vector<double>& covariance, double t_quantile, std::size_t length,
                           const std::vector<int>& exponents) {
    const std::vector<double> ones(length, 1.0);
    ModelEvaluator model(plugin, form, ones, {});
    StepResponse s;
    s.response.resize(length);
    model.residual(params.data(), s.response.data());  // model output - 0
    const std::size_t p = params.size();
    if (covariance.size() != p * p) return s;
    std::vector<double> jac(length * p);
    model.jacobian(params.data(), jac.data());
    // Column i in the units the covariance is held in (times 2^e_i), all
    // divided by 2^largest, the largest binary exponent among them, so that
    // J C J^T neither overflows nor underflows: the half-width is 2^largest
    // times the one formed.
    int largest = 0;
    if (!exponents.empty()) {
        bool first = true;
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t k = 0; k < length; ++k) {
                const double x = jac[i * length + k];
                if (x != 0 && std::isfinite(x) && (first || std::ilogb(x) + exponents[i] > largest)) {
                    largest = std::ilogb(x) + exponents[i];
                    first = false;
                }
            }
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t k = 0; k < length; ++k) jac[i * length + k] = std::ldexp(jac[i * length + k], exponents[i] - largest);
    }
    s.half_width.resize(length);
    for (std::size_t k = 0; k < length; ++k) {
        double var = 0;  // J_k C J_k^T for row k of the column-major Jacobian
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j) var += jac[i * length + k] * covariance[i * p + j] * jac[j * length + k];
        s.half_width[k] = std::ldexp(t_quantile * std::sqrt(std::max(var, 0.0)), largest);
        s.widest = std::max(s.widest, s.half_width[k]);
    }
    return s;
}

}  // namespace tf1::engine
