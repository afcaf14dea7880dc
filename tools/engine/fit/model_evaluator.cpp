#include "fit/model_evaluator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tf1::engine {

ModelEvaluator::ModelEvaluator(const Plugin& plugin, Form form, std::span<const double> u,
                               std::span<const double> y)
    : plugin_(plugin), form_(form), n_(u.size()), missing_(y) {
    if (n_ > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("too many samples for the plug-in's 32-bit count");
    data_.assign(3 * n_, 0.0);
    std::copy(u.begin(), u.end(), data_.begin());
    if (!y.empty()) {
        const std::vector<double> observed = missing_.filled(y);
        std::copy(observed.begin(), observed.end(), data_.begin() + static_cast<std::ptrdiff_t>(n_));
    }
    has_y_ = !y.empty();
}

namespace {

// Whether `at` holds exactly these parameters, bit for bit (NaN and -0.0 included).
bool same_parameters(const std::vector<double>& at, const double* params, std::size_t p) {
    return at.size() == p && std::memcmp(at.data(), params, p * sizeof(double)) == 0;
}

}  // namespace

void ModelEvaluator::residual(const double* params, double* resid) {
    const std::int32_t nobs = static_cast<std::int32_t>(n_), npar = parameter_count(form_);
    const std::size_t p = static_cast<std::size_t>(npar);
    if (same_parameters(residual_at_, params, p)) {
        std::copy(residual_.begin(), residual_.end(), resid);
        return;
    }
    // The one before: a fit that ends on a rejected trial step asks again at
    // the point before it.
    if (same_parameters(earlier_residual_at_, params, p)) {
        std::copy(earlier_residual_.begin(), earlier_residual_.end(), resid);
        return;
    }
    plugin_.residual()(&nobs, &npar, params, data_.data(), resid);
    missing_.clear(resid, n_);
    earlier_residual_at_.swap(residual_at_);
    earlier_residual_.swap(residual_);
    residual_at_.assign(params, params + p);
    residual_.assign(resid, resid + n_);
}

void ModelEvaluator::jacobian(const double* params, double* jac) {
    const std::int32_t nobs = static_cast<std::int32_t>(n_), npar = parameter_count(form_);
    const std::size_t p = static_cast<std::size_t>(npar);
    if (same_parameters(jacobian_at_, params, p)) {
        std::copy(jacobian_.begin(), jacobian_.end(), jac);
        return;
    }
    plugin_.jacobian()(&nobs, &npar, params, data_.data(), jac);
    missing_.clear(jac, n_, p);
    jacobian_at_.assign(params, params + p);
    jacobian_.assign(jac, jac + n_ * p);
}

std::vector<double> ModelEvaluator::simulate(const double* params) {
    std::vector<double> out(n_);
    const std::int32_t nobs = static_cast<std::int32_t>(n_), npar = parameter_count(form_);
    // Without y the record's region is u, 0, work already; with y, a copy
    // with y's zeros, made when first asked for (a fit asks once, at its end).
    if (has_y_ && zeros_.empty()) {
        zeros_.assign(3 * n_, 0.0);
        std::copy(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n_), zeros_.begin());
    }
    plugin_.residual()(&nobs, &npar, params, has_y_ ? zeros_.data() : data_.data(), out.data());
    return out;
}

}  // namespace tf1::engine
