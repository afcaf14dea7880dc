#include "fit/drift_in_fit.h"

#include <algorithm>
#include <optional>

#include "numerics/dense.h"

namespace tf1::engine {
namespace {

// A column is dropped from the basis when the Gram matrix cannot be
// inverted with it (the step response a line: no pole, no delay).
constexpr double kBasisRank = 1e-10;

}  // namespace

std::vector<double> delayed_unit_step(std::size_t n, std::size_t delay) {
    std::vector<double> s(n, 1.0);
    std::fill(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(delay, n)), 0.0);
    return s;
}

DriftInFit::DriftInFit(OutputErrorModel& model, OutputErrorModel& step, std::vector<double> y)
    : model_(model), step_(step), y_(std::move(y)) {}

DriftInFit::Basis DriftInFit::basis(const double* params) {
    const std::size_t n = size();
    const std::vector<double> s = step_.simulate(params);
    const double centre = 0.5 * static_cast<double>(n - 1);
    Basis b;
    b.x.resize(3 * n);
    for (std::size_t k = 0; k < n; ++k) {
        b.x[k] = 1;
        b.x[n + k] = static_cast<double>(k) - centre;
        b.x[2 * n + k] = s[k];
    }
    for (std::size_t q = 3; q > 0; --q) {
        b.x.resize(q * n);
        if (const std::optional<std::vector<double>> g = inverse_gram(b.x, q, kBasisRank)) {
            b.gram = *g;
            b.q = q;
            return b;
        }
    }
    b.x.clear();
    return b;
}

std::vector<double> DriftInFit::coefficients(const Basis& b, const std::vector<double>& v) const {
    const std::size_t n = size();
    std::vector<double> xtv(b.q, 0.0), c(b.q, 0.0);
    for (std::size_t a = 0; a < b.q; ++a)
        for (std::size_t k = 0; k < n; ++k) xtv[a] += b.x[a * n + k] * v[k];
    for (std::size_t a = 0; a < b.q; ++a)
        for (std::size_t e = 0; e < b.q; ++e) c[a] += b.gram[a * b.q + e] * xtv[e];
    return c;
}

void DriftInFit::project_out(const Basis& b, std::vector<double>& v) const {
    const std::vector<double> c = coefficients(b, v);
    for (std::size_t a = 0; a < b.q; ++a)
        for (std::size_t k = 0; k < size(); ++k) v[k] -= b.x[a * size() + k] * c[a];
}

void DriftInFit::residual(const double* params, double* resid) {
    const std::size_t n = size();
    std::vector<double> r(n);
    model_.residual(params, r.data());
    project_out(basis(params), r);
    std::copy(r.begin(), r.end(), resid);
}

void DriftInFit::jacobian(const double* params, double* jac) {
    const std::size_t n = size(), p = static_cast<std::size_t>(parameter_count(form()));
    const Basis b = basis(params);
    std::vector<double> r(n), j(n * p), ds(n * p);
    model_.residual(params, r.data());
    model_.jacobian(params, j.data());
    // c = X^+ (y - m) = -X^+ r; then r becomes the projected residual.
    std::vector<double> c = coefficients(b, r);
    for (double& v : c) v = -v;
    project_out(b, r);
    const bool level = b.q == 3;
    if (level) step_.jacobian(params, ds.data());
    std::vector<double> column(n);
    for (std::size_t a = 0; a < p; ++a) {
        for (std::size_t k = 0; k < n; ++k) column[k] = level ? j[a * n + k] + c[2] * ds[a * n + k] : j[a * n + k];
        project_out(b, column);
        if (level) {
            double w = 0;  // ds_a^T r
            for (std::size_t k = 0; k < n; ++k) w += ds[a * n + k] * r[k];
            for (std::size_t e = 0; e < b.q; ++e) {
                const double g = b.gram[e * b.q + 2] * w;
                for (std::size_t k = 0; k < n; ++k) column[k] -= b.x[e * n + k] * g;
            }
        }
        std::copy(column.begin(), column.end(), jac + a * n);
    }
}

std::vector<double> DriftInFit::simulate(const double* params) {
    const Basis b = basis(params);
    std::vector<double> m = model_.simulate(params), z(size());
    for (std::size_t k = 0; k < size(); ++k) z[k] = y_[k] - m[k];
    const std::vector<double> c = coefficients(b, z);
    for (std::size_t a = 0; a < b.q; ++a)
        for (std::size_t k = 0; k < size(); ++k) m[k] += b.x[a * size() + k] * c[a];
    return m;
}

}  // namespace tf1::engine
