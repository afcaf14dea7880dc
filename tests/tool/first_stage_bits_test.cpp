// The first stage's fast paths give the bits of their plain definitions: the
// recursion's Jacobian as three separate recursions, the operating point's
// projection as one pass per column, its basis made once per parameters, and
// a stage given the profile's second fit afterwards as the stage made with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fit/drift_in_fit.h"
#include "fit/recursive_fit.h"
#include "fit/recursive_model.h"
#include "io/dataset.h"
#include "numerics/dense.h"
#include "options/delay.h"

namespace tf1::engine {
namespace {

// Compares representations, not values: 0.0 and -0.0 count as different, while two NaNs with the
// same bits count as equal, which == would get the other way round in both cases. The size test
// comes first because memcmp reads a.size() doubles from both vectors.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// m = run(b0, b1, a1, in) as the difference equation defines it.
std::vector<double> run(double b0, double b1, double a1, const std::vector<double>& in) {
    std::vector<double> m(in.size());
    // The state before the first sample is zero, so only b0 acts here; in must hold at least one
    // sample.
    double past = b0 * in[0];
    m[0] = past;
    // On the right-hand side past is still m[k-1]. With b0 0.3, b1 0.2, a1 -0.9 and in = 6, 4 this
    // gives m[0] = 1.8 and m[1] = 1.2 + 1.2 + 1.62 = 4.02. Regrouping the terms could change the
    // last bit, and the tests compare bits.
    for (std::size_t k = 1; k < in.size(); ++k) m[k] = past = b0 * in[k] + b1 * in[k - 1] - a1 * past;
    return m;
}

// The Jacobian as three passes: dm/db0 = run(1, 0, a1, u), dm/db1 the same
// one sample later, dm_k/da1 = -m_(k-1) - a1 dm_(k-1)/da1.
std::vector<double> reference_jacobian(const std::vector<double>& params, const std::vector<double>& u) {
    const std::size_t n = u.size(), p = params.size();
    // a1 is the last parameter in both forms; params[1] is b1 only when there are three.
    const double b0 = params[0], b1 = p == 3 ? params[1] : 0.0, a1 = params.back();
    const std::vector<double> d0 = run(1.0, 0.0, a1, u), m = run(b0, b1, a1, u);
    std::vector<double> j(d0);
    if (p == 3) {
        // One zero in front and the last entry of d0 left out keep this column n long, so the a1
        // column starts at 2n.
        j.push_back(0.0);
        j.insert(j.end(), d0.begin(), d0.end() - 1);
    }
    // m[0] = b0 u[0] does not depend on a1, so the a1 column starts from zero.
    double past = 0.0;
    j.push_back(0.0);
    for (std::size_t k = 1; k < n; ++k) j.push_back(past = -m[k - 1] - a1 * past);
    return j;
}

// A two-level input, level + 1 or level - 1, whose switches follow the parity of two integer
// quotients and so come at uneven spacings: with level 5 it starts 6, 6, 6, 4, 4, 4, 6, 4, 4, 6.
// It needs no random generator, so the runs repeat exactly.
std::vector<double> switching_input(std::size_t n, double level) {
    std::vector<double> u(n);
    for (std::size_t k = 0; k < n; ++k) u[k] = level + ((k / 7 + k / 3) % 2 == 0 ? 1.0 : -1.0);
    return u;
}

TEST(FirstStageBits, TheRecursionsJacobianIsThreeRecursions) {
    struct Case {
        std::vector<double> params;
        std::vector<double> u;
    };
    std::vector<double> odd = switching_input(300, 0);
    // A negative zero at the start checks that the sign of a zero result is kept too, which a
    // comparison by value would miss.
    odd[0] = -0.0;
    odd[40] = std::numeric_limits<double>::infinity();  // 0 * inf in the b0 column's recursion: NaN from there
    std::vector<double> tiny = switching_input(200, 0);
    for (double& v : tiny) v *= 1e-310;  // subnormal inputs
    const Case cases[] = {
        {{0.3, 0.2, -0.9}, switching_input(500, 5)},
        {{0.02, -0.01, -0.999}, switching_input(800, 0)},
        {{0.4, -0.9}, switching_input(400, 1)},
        {{0.3, 0.2, 0.6}, odd},
        {{1e300, 1e300, -1.5}, switching_input(300, 0)},  // overflows to infinities
        {{0.3, 0.2, -0.5}, tiny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a1 " << c.params.back() << " n " << c.u.size());
        const Form form = c.params.size() == 3 ? Form::three_parameter : Form::two_parameter;
        // The output series is left empty because the Jacobian's reference is a function of the
        // parameters and the input alone.
        RecursiveModel model(form, c.u, {});
        std::vector<double> j(c.u.size() * c.params.size());
        model.jacobian(c.params.data(), j.data());
        const std::vector<double> want = reference_jacobian(c.params, c.u);
        EXPECT_TRUE(same_bits(j, want));
    }
}

// The projection written plainly: basis [1, k - (n-1)/2, s] as asked, the
// missing rows zero, the Gram matrix's inverse; each column projected in its
// own passes.
struct Reference {
    // x holds q columns of n values one after another, gram the q by q inverse. With q = 0 the
    // projection below leaves its vector unchanged.
    std::vector<double> x, gram;
    std::size_t q = 0;
    bool level = false;
};

// Builds the basis afresh from step at the given parameters, keeping nothing between calls. The
// columns go in as offset, slope, level, and this order matters: the level column is the last, so
// it is the first to be dropped and is found at index q - 1.
Reference reference_basis(OutputErrorModel& step, const LinearTerms& terms, const std::vector<double>& y,
                          const double* params, std::size_t n) {
    Reference b;
    const double centre = 0.5 * static_cast<double>(n - 1);
    if (terms.offset)
        for (std::size_t k = 0; k < n; ++k) b.x.push_back(1.0);
    if (terms.slope)
        for (std::size_t k = 0; k < n; ++k) b.x.push_back(static_cast<double>(k) - centre);
    if (terms.level) {
        const std::vector<double> s = step.simulate(params);
        b.x.insert(b.x.end(), s.begin(), s.end());
    }
    const std::size_t columns = b.x.size() / n;
    // A missing y zeroes its row in the whole basis, so that sample adds nothing to the Gram
    // matrix or to the products with a residual.
    for (std::size_t c = 0; c < columns; ++c)
        for (std::size_t k = 0; k < n; ++k)
            if (std::isnan(y[k])) b.x[c * n + k] = 0;
    // Columns are dropped from the end until the Gram matrix can be inverted. The level counts as
    // used only if nothing was dropped, since any drop removes it first. If not even one column is
    // left, q stays 0.
    for (std::size_t q = columns; q > 0; --q) {
        b.x.resize(q * n);
        if (const std::optional<std::vector<double>> g = inverse_gram(b.x, q, 1e-10)) {
            b.gram = *g;
            b.q = q;
            b.level = terms.level && q == terms.count();
            return b;
        }
    }
    b.x.clear();
    return b;
}

// Least-squares coefficients, the inverse Gram matrix times X'v. For an offset column of four
// ones, gram is 1/4, and v = 1, 2, 3, 6 gives X'v = 12 and a coefficient of 3; projecting then
// leaves -2, -1, 0, 3.
std::vector<double> reference_coefficients(const Reference& b, const std::vector<double>& v) {
    const std::size_t n = v.size();
    std::vector<double> xtv(b.q, 0.0), c(b.q, 0.0);
    for (std::size_t a = 0; a < b.q; ++a)
        for (std::size_t k = 0; k < n; ++k) xtv[a] += b.x[a * n + k] * v[k];
    for (std::size_t a = 0; a < b.q; ++a)
        for (std::size_t e = 0; e < b.q; ++e) c[a] += b.gram[a * b.q + e] * xtv[e];
    return c;
}

void reference_project(const Reference& b, std::vector<double>& v) {
    // All coefficients are taken from v before the first subtraction changes it.
    const std::vector<double> c = reference_coefficients(b, v);
    for (std::size_t a = 0; a < b.q; ++a)
        for (std::size_t k = 0; k < v.size(); ++k) v[k] -= b.x[a * v.size() + k] * c[a];
}

TEST(FirstStageBits, TheOperatingPointsProjectionIsThePlainOne) {
    struct Case {
        Centering centering;
        std::size_t lead_in;
        bool missing;
        Form form;
    };
    const Case cases[] = {
        {Centering::automatic, 0, false, Form::three_parameter},  // offset and level
        {Centering::linear, 0, false, Form::three_parameter},     // offset, slope and level
        {Centering::initial, 20, false, Form::three_parameter},   // the level known: offset only
        {Centering::automatic, 0, true, Form::three_parameter},   // missing samples of y
        {Centering::mean, 0, true, Form::two_parameter},
    };
    const std::size_t n = 600, delay = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "centering " << static_cast<int>(c.centering) << " missing " << c.missing);
        std::vector<double> u = switching_input(n, 5), y(n);
        if (c.lead_in)
            for (std::size_t k = 0; k < c.lead_in; ++k) u[k] = 5;
        double m = 0;
        for (std::size_t k = 0; k < n; ++k) {
            // The true system has b0 = 0.3, b1 = 0 and a1 = -0.9, driven by the input's deviation
            // from 5 three samples earlier. The output adds an offset of 3, a small sine as
            // disturbance and a drift of 0.002 per sample, about 1.2 over the record.
            m = 0.3 * (k >= delay ? u[k - delay] - 5 : 0.0) - (-0.9) * m;
            y[k] = 3 + m + 0.01 * std::sin(1.3 * static_cast<double>(k)) + 0.002 * static_cast<double>(k);
        }
        if (c.missing) y[17] = y[300] = y[301] = std::nan("");
        const DataSet data = data_set_from_series("bits", u, y, "u", "y", c.centering, c.lead_in);
        const LinearTerms terms = linear_terms(data);
        const std::size_t p = static_cast<std::size_t>(parameter_count(c.form));
        RecursiveModel plain(c.form, data.u, data.y);
        RecursiveModel step(c.form, terms.level ? delayed_unit_step(n, delay) : std::vector<double>{}, {});
        DriftInFit fast(plain, step, data.y, terms);
        // Asked in the orders a minimizer asks: residual then Jacobian at
        // one point, then elsewhere, and back (the kept basis must follow).
        const std::vector<std::vector<double>> points =
            p == 3 ? std::vector<std::vector<double>>{{0.3, 0.0, -0.9}, {0.3, 0.0, -0.9}, {0.3, 0.0, -0.85}, {0.25, 0.05, -0.85}, {0.3, -0.0, -0.9}, {0.3, 0.0, -0.9}}
                   : std::vector<std::vector<double>>{{0.3, -0.9}, {0.3, -0.85}, {0.25, -0.85}, {0.3, -0.9}};
        // Even points ask for the residual first, odd ones for the Jacobian first, so either call
        // can be the one that meets new parameters. The point with b1 = -0.0 equals its neighbour
        // with 0.0 by value but not by bits.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double* at = points[i].data();
            SCOPED_TRACE(i);
            const Reference b = reference_basis(step, terms, data.y, at, n);
            std::vector<double> r(n), j(n * p), want_r(n), jm(n * p), ds(n * p);
            if (i % 2 == 0) fast.residual(at, r.data());
            fast.jacobian(at, j.data());
            if (i % 2 == 1) fast.residual(at, r.data());
            plain.residual(at, want_r.data());
            // Taken from the unprojected residual, so this must come before reference_project. The
            // sign turns because the terms are added to the residual: r + Xc is smallest at c =
            // -(X'X)^-1 X'r.
            std::vector<double> c = reference_coefficients(b, want_r);
            for (double& v : c) v = -v;
            reference_project(b, want_r);
            EXPECT_TRUE(same_bits(r, want_r));
            plain.jacobian(at, jm.data());
            // The level column is itself a simulation and moves with the parameters, so it needs
            // its own derivative. Its missing rows are zeroed as in the basis.
            if (b.level) {
                step.jacobian(at, ds.data());
                for (std::size_t col = 0; col < p; ++col)
                    for (std::size_t k = 0; k < n; ++k)
                        if (std::isnan(data.y[k])) ds[col * n + k] = 0;
            }
            std::vector<double> want_j;
            for (std::size_t a = 0; a < p; ++a) {
                std::vector<double> column(n);
                // The derivative of r + c s with c held fixed; c[b.q - 1] is the level's
                // coefficient.
                for (std::size_t k = 0; k < n; ++k) column[k] = b.level ? jm[a * n + k] + c[b.q - 1] * ds[a * n + k] : jm[a * n + k];
                reference_project(b, column);
                // The remaining part of the derivative, from the basis turning with the
                // parameters: -X (X'X)^-1 dX'r, with r already projected. Only the last column of
                // X depends on the parameters, so dX'r has the single entry w and only the last
                // column of the inverse is needed.
                if (b.level) {
                    double w = 0;
                    for (std::size_t k = 0; k < n; ++k) w += ds[a * n + k] * want_r[k];
                    for (std::size_t e = 0; e < b.q; ++e) {
                        const double g = b.gram[e * b.q + b.q - 1] * w;
                        for (std::size_t k = 0; k < n; ++k) column[k] -= b.x[e * n + k] * g;
                    }
                }
                want_j.insert(want_j.end(), column.begin(), column.end());
            }
            EXPECT_TRUE(same_bits(j, want_j));
            // The coefficients alone are those of the terms with their covariance.
            const DriftInFit::Terms all = fast.terms_at(at), alone = fast.coefficients_at(at);
            EXPECT_TRUE(same_bits(all.coefficients, alone.coefficients));
            EXPECT_EQ(all.used.level, alone.used.level);
            EXPECT_EQ(all.used.slope, alone.used.slope);
        }
    }
}

// The delay screen fits its candidates without the profile's second fit and
// gives it to its contenders afterwards: the stage is then the one made
// with it, to the bit, whichever start wins.
TEST(FirstStageBits, AProfileAddedLaterGivesTheStageMadeWithIt) {
    struct Case {
        double b0, a1, noise;
        std::size_t n, delay;
        bool profile_wins;  // the fit from the profile's best pole is the lower
    };
    const Case cases[] = {
        {0.3, -0.9, 0.05, 500, 0, false},
        {0.02, -0.995, 0.5, 800, 2, true},  // slow, noisy: the starts disagree
        {0.5, 0.6, 0.3, 300, 1, false},      // a negative pole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a1 " << c.a1 << " noise " << c.noise);
        std::vector<double> u = switching_input(c.n, 2), y(c.n);
        double m = 0;
        for (std::size_t k = 0; k < c.n; ++k) {
            m = c.b0 * (k >= c.delay ? u[k - c.delay] - 2 : 0.0) - c.a1 * m;
            y[k] = 1 + m + c.noise * std::sin(0.7 * static_cast<double>(k * k % 1013));
        }
        const DataSet data = data_set_from_series("profile", u, y, "u", "y", Centering::automatic, 0);
        const RecursiveStage with = fit_on_difference_equation(Form::three_parameter, data, std::nullopt, false, FitSettings{}, 0);
        RecursiveStage later = fit_on_difference_equation(Form::three_parameter, data, std::nullopt, false, FitSettings{}, 0, false);
        // Makes sure the cases really cover both outcomes, the profile's start winning and losing;
        // otherwise the equalities below could pass without testing one of them.
        EXPECT_EQ(with.start_how.find("found a lower minimum") != std::string::npos, c.profile_wins) << with.start_how;
        // Shows that the second fit was really left out, so the later agreement comes from
        // add_profile, which updates the stage in place.
        EXPECT_FALSE(later.profiled);
        EXPECT_FALSE(later.profile_rss);
        add_profile(Form::three_parameter, data, later, FitSettings{}, 0);
        EXPECT_TRUE(later.profiled);
        EXPECT_TRUE(same_bits(later.outcome.params, with.outcome.params));
        EXPECT_TRUE(same_bits(later.outcome.residual, with.outcome.residual));
        EXPECT_TRUE(same_bits(later.initial, with.initial));
        EXPECT_TRUE(same_bits(later.params, with.params));
        EXPECT_EQ(later.start_how, with.start_how);
        EXPECT_EQ(later.how, with.how);
        EXPECT_EQ(later.outcome.iterations, with.outcome.iterations);
        // Both must be present or both absent before either is dereferenced; the values are then
        // compared by bits.
        ASSERT_EQ(later.profile_rss.has_value(), with.profile_rss.has_value());
        if (with.profile_rss) {
            EXPECT_EQ(std::memcmp(&*later.profile_rss, &*with.profile_rss, sizeof(double)), 0);
        }
        ASSERT_EQ(later.input_level.has_value(), with.input_level.has_value());
        if (with.input_level) {
            EXPECT_EQ(std::memcmp(&*later.input_level, &*with.input_level, sizeof(double)), 0);
        }
    }
}

}  // namespace
}  // namespace tf1::engine
