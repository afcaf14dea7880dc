#include "fit/drift_in_fit.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/ordered_runner.h"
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
    Basis b;
    make_basis(params, masked, b);
    return b;
}

void DriftInFit::make_basis(const double* params, bool masked, Basis& b) {
    const std::size_t n = size(), count = terms_.count();
    const double centre = 0.5 * static_cast<double>(n - 1);
    b.x.resize(count * n);
    b.gram.clear();
    b.q = 0;
    b.level = false;
    double* column = b.x.data();
    if (terms_.offset) {
        std::fill(column, column + n, 1.0);
        column += n;
    }
    if (terms_.slope) {
        for (std::size_t k = 0; k < n; ++k) column[k] = static_cast<double>(k) - centre;
        column += n;
    }
    if (terms_.level) step_.simulate_into(params, column);
    // The columns in full, for the output at the missing samples.
    std::vector<double> full;
    if (!masked && !missing_.empty()) full = b.x;
    missing_.clear(b.x.data(), n, count);
    // The level first, then the slope, leave a basis the Gram matrix cannot take.
    for (std::size_t q = count; q > 0; --q) {
        b.x.resize(q * n);
        if (const std::optional<std::vector<double>> g = inverse_gram(b.x, q, kBasisRank, threads_)) {
            b.gram = *g;
            b.q = q;
            b.level = terms_.level && q == count;
            if (!full.empty()) b.x.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(q * n));
            return;
        }
    }
    b.x.clear();
}

template <class OnModel, class OnStep>
void DriftInFit::both(OnModel on_model, OnStep on_step) {
    if (threads_ < 2) {
        on_model();
        on_step();
        return;
    }
    run_parts(2, 2, [&](std::size_t i) {
        if (i == 0) on_model();
        else on_step();
    });
}

const DriftInFit::Basis& DriftInFit::masked_basis(const double* params) {
    const std::size_t p = static_cast<std::size_t>(parameter_count(form()));
    if (!(cached_ && std::memcmp(cached_params_.data(), params, p * sizeof(double)) == 0)) {
        cached_ = false;
        make_basis(params, true, cached_basis_);
        cached_params_.assign(params, params + p);
        cached_ = true;
    }
    return cached_basis_;
}

const std::vector<double>& DriftInFit::raw_residual(const double* params) {
    const std::size_t p = static_cast<std::size_t>(parameter_count(form()));
    if (!(raw_kept_ && std::memcmp(raw_params_.data(), params, p * sizeof(double)) == 0)) {
        raw_kept_ = false;
        raw_.resize(size());
        model_.residual(params, raw_.data());
        raw_params_.assign(params, params + p);
        raw_kept_ = true;
    }
    return raw_;
}

namespace {

// The projection's loops for a fixed number of parameters P and of basis
// columns Q, so that their inner loops unroll; every sum adds its terms in
// the order of the plain loops (k from 0 up, then the columns in order).

// c = (X^T X)^-1 X^T v, X^T v in one pass: each column's sum adds its terms
// from k = 0 up.
template <std::size_t Q>
void solve_coefficients(const double* x, std::size_t n, const double* gram, const double* v, double* c) {
    double xtv[Q] = {};
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t a = 0; a < Q; ++a) xtv[a] += x[a * n + k] * v[k];
    for (std::size_t a = 0; a < Q; ++a) {
        c[a] = 0.0;
        for (std::size_t e = 0; e < Q; ++e) c[a] += gram[a * Q + e] * xtv[e];
    }
}

// out = v - X c, the columns taken off one after the other.
template <std::size_t Q>
void subtract_columns(const double* x, std::size_t n, const double* c, const double* v, double* out) {
    for (std::size_t k = 0; k < n; ++k) {
        double value = v[k];
        for (std::size_t a = 0; a < Q; ++a) value -= x[a * n + k] * c[a];
        out[k] = value;
    }
}

// The Jacobian's columns J_a (+ c2 ds_a with the level L), projected, less
// X (X^T X)^-1 [0, 0, ds_a^T r]; raw the model's residual, c its
// coefficients (X^T X)^-1 X^T raw.  The sums X^T column and ds_a^T r of
// every column in one pass, each adding its terms from k = 0 up as a pass
// of its own would; then every column's subtraction in a second pass.
template <std::size_t P, std::size_t Q, bool L>
void project_jacobian(const double* x, std::size_t n, const double* gram, const double* raw, const double* c,
                      const double* ds, double* jac) {
    constexpr std::size_t last = Q - 1;  // the level's column, when it is in the basis
    const double level_coefficient = -c[last];
    double xtv[P][Q] = {}, w[P] = {};
    for (std::size_t k = 0; k < n; ++k) {
        double r = 0;
        if constexpr (L) {
            r = raw[k];
            for (std::size_t e = 0; e < Q; ++e) r -= x[e * n + k] * c[e];
        }
        for (std::size_t a = 0; a < P; ++a) {
            double v = jac[a * n + k];
            if constexpr (L) {
                v = v + level_coefficient * ds[a * n + k];
                jac[a * n + k] = v;
            }
            for (std::size_t e = 0; e < Q; ++e) xtv[a][e] += x[e * n + k] * v;
            if constexpr (L) w[a] += ds[a * n + k] * r;
        }
    }
    double coef[P][Q] = {}, g[P][Q] = {};
    for (std::size_t a = 0; a < P; ++a) {
        for (std::size_t e = 0; e < Q; ++e)
            for (std::size_t f = 0; f < Q; ++f) coef[a][e] += gram[e * Q + f] * xtv[a][f];
        if constexpr (L)
            for (std::size_t e = 0; e < Q; ++e) g[a][e] = gram[e * Q + last] * w[a];
    }
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t a = 0; a < P; ++a) {
            double v = jac[a * n + k];
            for (std::size_t e = 0; e < Q; ++e) v -= x[e * n + k] * coef[a][e];
            if constexpr (L)
                for (std::size_t e = 0; e < Q; ++e) v -= x[e * n + k] * g[a][e];
            jac[a * n + k] = v;
        }
}

template <std::size_t P>
void project_jacobian_of(std::size_t q, bool level, const double* x, std::size_t n, const double* gram,
                         const double* raw, const double* c, const double* ds, double* jac) {
    switch (q) {
        case 1:
            return level ? project_jacobian<P, 1, true>(x, n, gram, raw, c, ds, jac)
                         : project_jacobian<P, 1, false>(x, n, gram, raw, c, ds, jac);
        case 2:
            return level ? project_jacobian<P, 2, true>(x, n, gram, raw, c, ds, jac)
                         : project_jacobian<P, 2, false>(x, n, gram, raw, c, ds, jac);
        case 3:
            return level ? project_jacobian<P, 3, true>(x, n, gram, raw, c, ds, jac)
                         : project_jacobian<P, 3, false>(x, n, gram, raw, c, ds, jac);
        default:
            return;  // no basis: the Jacobian as it stands
    }
}

}  // namespace

std::vector<double> DriftInFit::coefficients(const Basis& b, const double* v) const {
    std::vector<double> c(b.q, 0.0);
    const std::size_t n = size();
    switch (b.q) {
        case 1: solve_coefficients<1>(b.x.data(), n, b.gram.data(), v, c.data()); break;
        case 2: solve_coefficients<2>(b.x.data(), n, b.gram.data(), v, c.data()); break;
        case 3: solve_coefficients<3>(b.x.data(), n, b.gram.data(), v, c.data()); break;
        default: break;
    }
    return c;
}

void DriftInFit::residual(const double* params, double* resid) {
    const std::size_t n = size();
    both([&] { raw_residual(params); }, [&] { masked_basis(params); });
    const double* raw = raw_residual(params).data();
    const Basis& b = masked_basis(params);
    double c[kMostTerms] = {};
    const double* x = b.x.data();
    switch (b.q) {
        case 1:
            solve_coefficients<1>(x, n, b.gram.data(), raw, c);
            subtract_columns<1>(x, n, c, raw, resid);
            break;
        case 2:
            solve_coefficients<2>(x, n, b.gram.data(), raw, c);
            subtract_columns<2>(x, n, c, raw, resid);
            break;
        case 3:
            solve_coefficients<3>(x, n, b.gram.data(), raw, c);
            subtract_columns<3>(x, n, c, raw, resid);
            break;
        default: std::copy(raw, raw + n, resid); break;
    }
}

void DriftInFit::jacobian(const double* params, double* jac) {
    const std::size_t n = size(), p = static_cast<std::size_t>(parameter_count(form()));
    both(
        [&] {
            raw_residual(params);
            model_.jacobian(params, jac);
        },
        [&] {
            if (!masked_basis(params).level) return;
            ds_.resize(n * p);
            step_.jacobian(params, ds_.data());
            missing_.clear(ds_.data(), n, p);
        });
    const Basis& b = masked_basis(params);
    const double* raw = raw_residual(params).data();
    if (b.q == 0) return;
    // c = X^+ (y - m) = -X^+ r; the kernel projects r itself.
    const std::vector<double> c = coefficients(b, raw);
    const double* ds = b.level ? ds_.data() : nullptr;
    if (p == 3)
        project_jacobian_of<3>(b.q, b.level, b.x.data(), n, b.gram.data(), raw, c.data(), ds, jac);
    else
        project_jacobian_of<2>(b.q, b.level, b.x.data(), n, b.gram.data(), raw, c.data(), ds, jac);
}

DriftInFit::Terms DriftInFit::terms_at(const double* params) {
    const std::size_t n = size(), p = static_cast<std::size_t>(parameter_count(form()));
    const Basis& b = masked_basis(params);
    Terms t;
    t.used.offset = terms_.offset && b.q >= 1;
    t.used.slope = terms_.slope && b.q >= 2;
    t.used.level = b.level;
    if (b.q == 0) return t;
    const double* r = raw_residual(params).data();
    // [A, X] written in place: the model's Jacobian, then the basis.
    t.full_jacobian.resize((p + b.q) * n);
    double* full = t.full_jacobian.data();
    both([&] { model_.jacobian(params, full); },
         [&] {
             if (!b.level) return;
             ds_.resize(n * p);
             step_.jacobian(params, ds_.data());
             missing_.clear(ds_.data(), n, p);
         });
    t.coefficients = coefficients(b, r);
    for (double& v : t.coefficients) v = -v;
    if (b.level) {
        const double level = t.coefficients.back();
        for (std::size_t k = 0; k < n * p; ++k) full[k] += level * ds_[k];
    }
    std::copy(b.x.begin(), b.x.end(), full + n * p);
    if (const std::optional<std::vector<double>> g = inverse_gram(t.full_jacobian, p + b.q, kBasisRank, threads_))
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
    t.coefficients = coefficients(b, raw_residual(params).data());
    for (double& v : t.coefficients) v = -v;
    return t;
}

std::vector<double> DriftInFit::simulate(const double* params) {
    const std::size_t n = size();
    const Basis& b = masked_basis(params);
    std::vector<double> m = model_.simulate(params), z(n);
    for (std::size_t k = 0; k < n; ++k) z[k] = y_[k] - m[k];
    const std::vector<double> c = coefficients(b, z.data());
    // The output at a missing sample too: the columns in full.
    const Basis whole = missing_.empty() ? Basis{} : basis(params, false);
    const Basis& columns = missing_.empty() ? b : whole;
    for (std::size_t a = 0; a < columns.q; ++a)
        for (std::size_t k = 0; k < n; ++k) m[k] += columns.x[a * n + k] * c[a];
    return m;
}

}  // namespace tf1::engine
