/*
 * Converts the linear terms fitted beside the model into levels with standard deviations and
 * intervals. read_levels picks a term by its place in the vector (offset first, slope second if
 * used, input level last), term_combination adds it to a base value, and with_intervals completes
 * the result. Linear centring fills only drift, other centring only operating_point.
 */
#include "fit/operating_point.h"

#include <cmath>
#include <vector>

namespace tf1::engine {
namespace {

// base + w c_a, one of the fitted terms (g is w at a, 0 elsewhere), with its
// standard deviations.
Uncertain term_combination(const FittedTerms& t, const std::vector<double>& g, double base) {
    Uncertain q;
    double v = base;
    for (std::size_t a = 0; a < g.size(); ++a) v += g[a] * t.values[a];
    // A value that is not finite leaves with a reason and without standard deviations.
    if (!std::isfinite(v)) {
        q.reason = "not finite";
        return q;
    }
    q.value = v;
    const std::size_t n = g.size();
    // Each level is one term: its standard deviation taken in the fit's units
    // and scaled once (none beyond the range of doubles in the data's units).
    auto sd_of = [&](const std::vector<double>& c) -> std::optional<double> {
        // A covariance of the wrong size, such as an empty one, costs only the standard deviation;
        // the value stays.
        if (c.size() != n * n || t.exponents.size() != n) return std::nullopt;
        double sd = 0;
        // Assigns rather than sums, so g may have just one nonzero weight; covariances between
        // terms are not used. Weight -1, variance 4 and exponent 3 give 1 * 2 * 2^3 = 16.
        for (std::size_t a = 0; a < n; ++a)
            if (g[a] != 0) sd = std::ldexp(std::abs(g[a]) * std::sqrt(c[a * n + a]), t.exponents[a]);
        return std::isfinite(sd) ? std::optional(sd) : std::nullopt;
    };
    q.sd = sd_of(t.covariance);
    q.robust_sd = sd_of(t.robust_covariance);
    return q;
}

}  // namespace

void read_levels(const DataSet& data, const FittedTerms& terms, double t, std::optional<OperatingPoint>& operating_point,
                 std::optional<DriftTerms>& drift) {
    const LinearTerms& used = terms.used;
    // Without an offset term both outputs keep whatever the caller had in them.
    if (!used.offset) return;
    const std::size_t q = terms.values.size();
    auto term = [&](std::size_t at, double weight, double base) {
        std::vector<double> g(q, 0.0);
        g[at] = weight;
        return with_intervals(term_combination(terms, g, base), t);
    };
    const char* constant_step = "not estimable: the model's step response is a constant, which the offset of y already is";
    if (data.centering == Centering::linear) {
        DriftTerms d;
        d.offset = term(0, 1.0, 0.0);
        if (used.slope) d.slope = term(1, 1.0, 0.0);
        else d.slope.reason = "not estimable";
        if (used.level) d.input_level = term(q - 1, 1.0, 0.0);
        else d.input_level.reason = constant_step;
        drift = d;
        return;
    }
    OperatingPoint op;
    op.y_level = term(0, 1.0, data.y_offset);
    // The weight is -1 because the level is the offset less the term: an offset of 5 and a term of
    // 2 give 3.
    if (used.level) {
        op.u_level = term(q - 1, -1.0, data.u_offset);
    } else if (data.u_level_known) {
        // No term was fitted for this level, so the offset is taken as exact, with zero
        // deviations.
        op.u_level_known = true;
        op.u_level.value = data.u_offset;
        op.u_level.sd = op.u_level.robust_sd = 0.0;
        op.u_level = with_intervals(op.u_level, t);
    } else {
        op.u_level.reason = constant_step;
    }
    operating_point = op;
}

}  // namespace tf1::engine
