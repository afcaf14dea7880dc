/*
 * Estimates a first-order model's coefficients by regressing each output on the current input, the
 * previous input in the three-parameter form, and the negated previous output. Both estimators
 * share the same column builder and the same zeroing of equations with a missing output, so their
 * rows stay aligned. The class keeps its solver and instrument matrix between estimates, while the
 * loss function walks the same equations directly from the samples.
 */
#include "fit/arx_regression.h"

#include <cmath>

#include "numerics/dense.h"

namespace tf1::engine {
namespace {

// The regressors' columns (m = n - 1 rows, column-major) in parameter
// order, with `past` in place of y.
std::vector<double> regressors(Form form, const std::vector<double>& u, const std::vector<double>& past) {
    // Callers check usable() first: with an empty u this subtraction would wrap around.
    const std::size_t m = u.size() - 1;
    std::vector<double> columns;
    columns.reserve(3 * m);
    columns.insert(columns.end(), u.begin() + 1, u.end());
    if (form == Form::three_parameter) columns.insert(columns.end(), u.begin(), u.end() - 1);
    // Row k is the equation for sample k + 1, so the last past value is never read. Three samples
    // in the three-parameter form give the columns (u1, u2), (u0, u1), (-past0, -past1).
    for (std::size_t k = 0; k < m; ++k) columns.push_back(-past[k]);
    return columns;
}

bool usable(Form form, const std::vector<double>& u, const std::vector<double>& y) {
    // One sample more than the parameters leaves at least as many equations as unknowns: three
    // parameters need four samples, which give three rows.
    return u.size() == y.size() && u.size() > static_cast<std::size_t>(parameter_count(form));
}

std::vector<double> outputs(const std::vector<double>& y) { return std::vector<double>(y.begin() + 1, y.end()); }

// A missing y (NaN) leaves out every equation it appears in: their rows
// are zero in the regressors and the outputs, so that they weigh nothing,
// in the least squares and in the instruments' normal equations alike.
std::vector<double> without_gaps(std::vector<double> columns, const std::vector<double>& y) {
    const std::size_t m = y.size() - 1, p = columns.size() / m;
    // A NaN at y[5] clears rows 4 and 5, where it is the output and the past output in turn.
    for (std::size_t k = 0; k < m; ++k)
        if (std::isnan(y[k]) || std::isnan(y[k + 1]))
            for (std::size_t j = 0; j < p; ++j) columns[j * m + k] = 0;
    return columns;
}

std::vector<double> observed_outputs(const std::vector<double>& y) {
    std::vector<double> out = outputs(y);
    // This must test the same pair as without_gaps(), since out[k] is y[k + 1]; otherwise a zeroed
    // row would keep a nonzero output.
    for (std::size_t k = 0; k < out.size(); ++k)
        if (std::isnan(out[k]) || std::isnan(y[k])) out[k] = 0;
    return out;
}

}  // namespace

std::optional<std::vector<double>> arx_least_squares(Form form, const std::vector<double>& u,
                                                     const std::vector<double>& y, int threads) {
    if (!usable(form, u, y)) return std::nullopt;
    return least_squares_qr(without_gaps(regressors(form, u, y), y), observed_outputs(y),
                            static_cast<std::size_t>(parameter_count(form)), threads);
}

std::optional<std::vector<double>> arx_instrumental(Form form, const std::vector<double>& u,
                                                    const std::vector<double>& y,
                                                    const std::vector<double>& instrument) {
    return ArxInstrumental(form, u, y).estimate(instrument);
}

// The object keeps a reference to u, which must outlive it. usable_ has to stay declared before
// solver_, because the solver's initialisers read it to avoid building columns from an unusable
// record.
ArxInstrumental::ArxInstrumental(Form form, const std::vector<double>& u, const std::vector<double>& y)
    : form_(form),
      u_(u),
      usable_(usable(form, u, y)),
      solver_(usable_ ? without_gaps(regressors(form, u, y), y) : std::vector<double>{},
              usable_ ? observed_outputs(y) : std::vector<double>{},
              static_cast<std::size_t>(parameter_count(form))) {}

std::optional<std::vector<double>> ArxInstrumental::estimate(const std::vector<double>& instrument, int threads) const {
    if (!usable_ || instrument.size() != u_.size()) return std::nullopt;
    const std::size_t m = u_.size() - 1, p = static_cast<std::size_t>(parameter_count(form_));
    if (instruments_.empty()) {
        instruments_ = regressors(form_, u_, instrument);
    } else {
        // Column-major storage puts the last column at (p - 1) * m: with p = 3 and m = 99 it
        // starts at index 198.
        double* last = instruments_.data() + (p - 1) * m;  // regressors()'s -past column
        for (std::size_t k = 0; k < m; ++k) last[k] = -instrument[k];
    }
    return solver_.solve(instruments_, threads);
}

double arx_loss(Form form, const std::vector<double>& u, const std::vector<double>& y,
                const std::vector<double>& params) {
    const double b0 = params.front(), b1 = b1_of(form, params), a1 = params.back();
    double loss = 0;
    for (std::size_t k = 1; k < u.size(); ++k) {
        if (std::isnan(y[k]) || std::isnan(y[k - 1])) continue;  // an equation with a missing y
        double fitted = b0 * u[k];
        if (form == Form::three_parameter) fitted += b1 * u[k - 1];
        // The sign matches the negated column in regressors(), so a1 means the same here as in the
        // estimates.
        fitted += a1 * -y[k - 1];
        const double e = y[k] - fitted;
        loss += e * e;
    }
    return loss;
}

}  // namespace tf1::engine
