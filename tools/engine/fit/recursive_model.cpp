#include "fit/recursive_model.h"

namespace tf1::engine {

RecursiveModel::RecursiveModel(Form form, std::span<const double> u, std::span<const double> y)
    : form_(form), missing_(y), u_(u.begin(), u.end()), y_(missing_.filled(y)) {}

void RecursiveModel::run(double b0, double b1, double a1, const double* in, double* m) const {
    const std::size_t n = u_.size();
    if (n == 0) return;
    double past = b0 * in[0];
    m[0] = past;
    for (std::size_t k = 1; k < n; ++k) {
        past = b0 * in[k] + b1 * in[k - 1] - a1 * past;
        m[k] = past;
    }
}

void RecursiveModel::residual(const double* params, double* resid) {
    const double b0 = params[0], a1 = params[parameter_count(form_) - 1];
    const double b1 = b1_of(form_, {params, static_cast<std::size_t>(parameter_count(form_))});
    const std::size_t n = u_.size();
    if (y_.size() != n) {
        run(b0, b1, a1, u_.data(), resid);
        for (std::size_t k = 0; k < y_.size(); ++k) resid[k] -= y_[k];
        missing_.clear(resid, y_.size());
        return;
    }
    // run() and the subtraction of y in one pass: each m_k as run() makes it.
    const double* u = u_.data();
    const double* y = y_.data();
    if (n > 0) {
        double past = b0 * u[0];
        resid[0] = past - y[0];
        for (std::size_t k = 1; k < n; ++k) {
            past = b0 * u[k] + b1 * u[k - 1] - a1 * past;
            resid[k] = past - y[k];
        }
    }
    missing_.clear(resid, n);
}

void RecursiveModel::jacobian(const double* params, double* jac) {
    const std::size_t n = u_.size();
    const int p = parameter_count(form_);
    const double b0 = params[0], b1 = b1_of(form_, {params, static_cast<std::size_t>(p)}), a1 = params[p - 1];
    if (n == 0) return;
    const double* u = u_.data();
    double* d_b0 = jac;
    double* d_a1 = jac + static_cast<std::size_t>(p - 1) * n;
    // dm/db0 runs the recursion on u (run(1, 0, a1, u)); dm/db1 on u one
    // sample later, which from rest is dm/db0 one sample later;
    // dm_k/da1 = -m_(k-1) - a1 dm_(k-1)/da1 with m = run(b0, b1, a1, u).
    // The three recursions in one loop, each with its own operations in
    // its own order: the same bits as three passes, their chains overlapped.
    double sens = 1.0 * u[0], m = b0 * u[0], da = 0.0;
    d_b0[0] = sens;
    d_a1[0] = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        da = -m - a1 * da;
        sens = 1.0 * u[k] + 0.0 * u[k - 1] - a1 * sens;
        m = b0 * u[k] + b1 * u[k - 1] - a1 * m;
        d_b0[k] = sens;
        d_a1[k] = da;
    }
    if (form_ == Form::three_parameter) {
        double* d_b1 = jac + n;
        d_b1[0] = 0.0;
        for (std::size_t k = 1; k < n; ++k) d_b1[k] = d_b0[k - 1];
    }
    if (!y_.empty()) missing_.clear(jac, n, static_cast<std::size_t>(p));
}

std::vector<double> RecursiveModel::simulate(const double* params) {
    std::vector<double> m(u_.size());
    simulate_into(params, m.data());
    return m;
}

void RecursiveModel::simulate_into(const double* params, double* out) {
    const int p = parameter_count(form_);
    run(params[0], b1_of(form_, {params, static_cast<std::size_t>(p)}), params[p - 1], u_.data(), out);
}

}  // namespace tf1::engine
