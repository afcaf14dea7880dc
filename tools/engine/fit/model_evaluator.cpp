#include "fit/model_evaluator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tf1::engine {

ModelEvaluator::ModelEvaluator(const Plugin& plugin, Form form, std::span<const double> u,
                               std::span<const double> y)
    : plugin_(plugin), form_(form), n_(u.size()) {
    if (n_ > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("too many samples for the plug-in's 32-bit count");
    data_.assign(3 * n_, 0.0);
    std::copy(u.begin(), u.end(), data_.begin());
    if (!y.empty()) std::copy(y.begin(), y.end(), data_.begin() + static_cast<std::ptrdiff_t>(n_));
    zeros_.assign(3 * n_, 0.0);
    std::copy(u.begin(), u.end(), zeros_.begin());
}

void ModelEvaluator::residual(const double* params, double* resid) {
    const std::int32_t nobs = static_cast<std::int32_t>(n_), npar = parameter_count(form_);
    plugin_.residual()(&nobs, &npar, params, data_.data(), resid);
}

void ModelEvaluator::jacobian(const double* params, double* jac) {
    const std::int32_t nobs = static_cast<std::int32_t>(n_), npar = parameter_count(form_);
    plugin_.jacobian()(&nobs, &npar, params, data_.data(), jac);
}

std::vector<double> ModelEvaluator::simulate(const double* params) {
    std::vector<double> out(n_);
    const std::int32_t nobs = static_cast<std::int32_t>(n_), npar = parameter_count(form_);
    plugin_.residual()(&nobs, &npar, params, zeros_.data(), out.data());
    return out;
}

}  // namespace tf1::engine
