#include "fit/drift_in_fit.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "io/dataset.h"
#include "numerics/dense.h"

namespace tf1::engine {
namespace {

// A column is dropped from the basis when the Gram matrix cannot be
// inverted with it (the step response a line: no pole, no delay).
constexpr double kBasisRank = 1e-10;
constexpr std::size_t kFewestSamples = 10;

}  // namespace

LinearTerms linear_terms(const DataSet& data) {
    LinearTerms t;
    // A record too short to spare the degrees of freedom is fitted as it is.
    if (data.centering == Centering::none || data.u.size() < kFewestSamples) return t;
    t.offset = true;
    t.slope = data.centering == Centering::linear;
    t.level = !data.u_level_known;
    return t;
}

std::vector<double> delayed_unit_step(std::size_t n, std::size_t delay) {
    std::vector<double> s(n, 1.0);
    std::fill(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(delay, n)), 0.0);
    return s;
}

DriftInFit::DriftInFit(OutputErrorModel& model, OutputErrorModel& step, std::vector<double> y, LinearTerms terms)
    : model_(model), step_(step), missing_(y), y_(missing_.filled(y)), terms_(terms) {}

DriftInFit::Basis DriftInFit::basis(const double* params, bool masked) {
    const std::size_t n = size();
    const double centre = 0.5 * static_cast<double>(n - 1);
    Basis b;
    b.x.reserve(terms_.count() * n);
    if (terms_.offset) b.x.resize(n, 1.0);
    if (terms_.slope)
        for (std::size_t k = 0; k < n; ++k) b.x.push_back(static_cast<double>(k) - centre);
    if (terms_.level) {
        const std::vector<double> s = step_.simulate(params);
        b.x.insert(b.x.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // The columns in full, for the output at the missing samples.
    std::vector<double> full;
    if (!masked && !missing_.empty()) full = b.x;
    missing_.clear(b.x.data(), n, b.x.size() / n);
    // The level first, then the slope, leave a basis the Gram matrix cannot take.
    for (std::size_t q = b.x.size() / n; q > 0; --q) {
        b.x.resize(q * n);
        if (const std::optional<std::vector<double>> g = inverse_gram(b.x, q, kBasisRank)) {
            b.gram = *g;
            b.q = q;
            b.level = terms_.level && q == terms_.count();
            if (!full.empty()) b.x.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(q * n));
            return b;
        }
    }
    b.x.clear();
    return b;
}

const DriftInFit::Basis& DriftInFit::masked_basis(const double* params) {
    const std::size_t p = static_cast<std::size_t>(parameter_count(form()));
    if (!(cached_ && std::memcmp(cached_params_.data(), params, p * sizeof(double)) == 0)) {
        cached_ = false;
        cached_basis_ = basis(params);
        cached_params_.assign(params, params + p);
        cached_ = true;
    }
    return cached_basis_;
}

std::vector<double> DriftInFit::coefficients(const Basis& b, const std::vector<double>& v) const {
    const std::size_t n = size(), q = b.q;
    // X^T v in one pass: each column's sum still adds its terms from k = 0 up.
    double xtv[kMostTerms] = {};
    const double* x = b.x.data();
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t a = 0; a < q; ++a) xtv[a] += x[a * n + k] * v[k];
    std::vector<double> c(q, 0.0);
    for (std::size_t a = 0; a < q; ++a)
        for (std::size_t e = 0; e < q; ++e) c[a] += b.gram[a * q + e] * xtv[e];
    return c;
}

void DriftInFit::project_out(const Basis& b, std::vector<double>& v) const {
    subtract_columns(b, coefficients(b, v), v);
}

void DriftInFit::subtract_columns(const Basis& b, const std::vector<double>& c, std::vector<double>& v) const {
    const std::size_t n = size();
    const double* x = b.x.data();
    double* out = v.data();
    for (std::size_t a = 0; a < b.q; ++a) {
        const double* column = x + a * n;
        const double ca = c[a];
        for (std::size_t k = 0; k < n; ++k) out[k] -= column[k] * ca;
    }
}

void DriftInFit::residual(const double* params, double* resid) {
    const std::size_t n = size();
    std::vector<double> r(n);
    model_.residual(params, r.data());
    project_out(masked_basis(params), r);
    std::copy(r.begin(), r.end(), resid);
}

void DriftInFit::jacobian(const double* params, double* jac) {
    const std::size_t n = size(), p = static_cast<std::size_t>(parameter_count(form()));
    const Basis& b = masked_basis(params);
    const std::size_t q = b.q;
    std::vector<double> r(n);
    model_.residual(params, r.data());
    model_.jacobian(params, jac);
    // c = X^+ (y - m) = -X^+ r; then r becomes the projected residual.
    std::vector<double> c = coefficients(b, r);
    subtract_columns(b, c, r);
    for (double& v : c) v = -v;
    const bool level = b.level;
    const std::size_t last = q - 1;  // the level's column, when it is in the basis
    std::vector<double> ds;
    if (level) {
        ds.resize(n * p);
        step_.jacobian(params, ds.data());
        missing_.clear(ds.data(), n, p);
    }
    // Each column of the Jacobian, J_a + c2 ds_a, projected, less X (X^T X)^-1
    // [0, 0, ds_a^T r]: the sums X^T column and ds_a^T r of every column in
    // one pass, each adding its terms from k = 0 up as a pass of its own would.
    const double* x = b.x.data();
    double xtv[kMostParams][kMostTerms] = {}, w[kMostParams] = {};
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t a = 0; a < p; ++a) {
            double& v = jac[a * n + k];
            if (level) v = v + c[last] * ds[a * n + k];
            for (std::size_t e = 0; e < q; ++e) xtv[a][e] += x[e * n + k] * v;
            if (level) w[a] += ds[a * n + k] * r[k];
        }
    for (std::size_t a = 0; a < p; ++a) {
        std::vector<double> coef(q, 0.0), g(q, 0.0);
        for (std::size_t e = 0; e < q; ++e)
            for (std::size_t f = 0; f < q; ++f) coef[e] += b.gram[e * q + f] * xtv[a][f];
        if (level)
            for (std::size_t e = 0; e < q; ++e) g[e] = b.gram[e * q + last] * w[a];
        double* column = jac + a * n;
        for (std::size_t k = 0; k < n; ++k) {
            double v = column[k];
            for (std::size_t e = 0; e < q; ++e) v -= x[e * n + k] * coef[e];
            if (level)
                for (std::size_t e = 0; e < q; ++e) v -= x[e * n + k] * g[e];
            column[k] = v;
        }
    }
}

DriftInFit::Terms DriftInFit::terms_at(const double* params) {
    const std::size_t n = size(), p = static_cast<std::size_t>(parameter_count(form()));
    const Basis& b = masked_basis(params);
    Terms t;
    t.used.offset = terms_.offset && b.q >= 1;
    t.used.slope = terms_.slope && b.q >= 2;
    t.used.level = b.level;
    if (b.q == 0) return t;
    std::vector<double> r(n), j(n * p), ds(n * p);
    model_.residual(params, r.data());
    model_.jacobian(params, j.data());
    t.coefficients = coefficients(b, r);
    for (double& v : t.coefficients) v = -v;
    if (b.level) {
        step_.jacobian(params, ds.data());
        missing_.clear(ds.data(), n, p);
    }
    t.full_jacobian = j;
    if (b.level)
        for (std::size_t k = 0; k < n * p; ++k) t.full_jacobian[k] += t.coefficients.back() * ds[k];
    t.full_jacobian.insert(t.full_jacobian.end(), b.x.begin(), b.x.end());
    if (const std::optional<std::vector<double>> g = inverse_gram(t.full_jacobian, p + b.q, kBasisRank))
        t.unscaled_covariance = *g;
    return t;
}

DriftInFit::Terms DriftInFit::coefficients_at(const double* params) {
    const Basis& b = masked_basis(params);
    Terms t;
    t.used.offset = terms_.offset && b.q >= 1;
    t.used.slope = terms_.slope && b.q >= 2;
    t.used.level = b.level;
    if (b.q == 0) return t;
    std::vector<double> r(size());
    model_.residual(params, r.data());
    t.coefficients = coefficients(b, r);
    for (double& v : t.coefficients) v = -v;
    return t;
}

std::vector<double> DriftInFit::simulate(const double* params) {
    const std::size_t n = size();
    const Basis& b = masked_basis(params);
    std::vector<double> m = model_.simulate(params), z(n);
    for (std::size_t k = 0; k < n; ++k) z[k] = y_[k] - m[k];
    const std::vector<double> c = coefficients(b, z);
    // The output at a missing sample too: the columns in full.
    const Basis whole = missing_.empty() ? Basis{} : basis(params, false);
    const Basis& columns = missing_.empty() ? b : whole;
    for (std::size_t a = 0; a < columns.q; ++a)
        for (std::size_t k = 0; k < n; ++k) m[k] += columns.x[a * n + k] * c[a];
    return m;
}

}  // namespace tf1::engine
