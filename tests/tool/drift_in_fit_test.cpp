// The operating point (and with --detrend linear the drift) inside the fit:
// the profiled residual vanishes at the true model of a record that starts
// at an operating point, its Jacobian is the derivative of that residual, and
// the terms' covariance is that of the full problem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fit/drift_in_fit.h"
#include "fit/recursive_model.h"
#include "io/dataset.h"
#include "numerics/dense.h"
#include "options/delay.h"

namespace tf1::engine {
namespace {

constexpr double kTrue[] = {0.3, 0.2, -0.9};  // b0, b1, a1: K = 5, pole 0.9

// u about an operating point of 5; y the plant's response from rest at that
// point (level 3) plus a drift 0.01 k, with the input `delay` samples late;
// both detrended by their least-squares lines as --detrend linear does.
DataSet drifting_record(std::size_t n, std::size_t delay, double drift = 0.01, Centering centering = Centering::linear,
                        std::size_t lead_in = 0) {
    std::vector<double> u(n), y(n);
    double m = 0;
    for (std::size_t k = 0; k < n; ++k) {
        u[k] = 5 + (k < lead_in ? 0.0 : (k / 7 + k / 3) % 2 == 0 ? 1.0 : -1.0);
        const double now = k >= delay ? u[k - delay] - 5 : 0.0, before = k >= delay + 1 ? u[k - delay - 1] - 5 : 0.0;
        m = kTrue[0] * now + kTrue[1] * before - kTrue[2] * m;
        y[k] = 3 + m + drift * static_cast<double>(k);
    }
    return data_set_from_series("drift", u, y, "u", "y", centering, lead_in);
}

// The centrings and the terms they estimate: the slope with linear only, the
// input's level unless a constant lead-in fixes it.
struct TermsCase {
    Centering centering;
    double drift;
    std::size_t lead_in;
    LinearTerms terms;
};
constexpr TermsCase kTermsCases[] = {
    {Centering::linear, 0.01, 0, {true, true, true}},
    {Centering::automatic, 0, 0, {true, false, true}},
    {Centering::mean, 0, 0, {true, false, true}},
    {Centering::initial, 0, 0, {true, false, true}},   // u moves in the lead-in: its level is not known
    {Centering::initial, 0, 20, {true, false, false}},  // u constant over the 20 samples taken off
    {Centering::automatic, 0, 30, {true, false, true}},  // a lead-in at one level may follow a move
};

double rms(const std::vector<double>& r) {
    double s = 0;
    for (const double v : r) s += v * v;
    return std::sqrt(s / static_cast<double>(r.size()));
}

TEST(DriftInFit, TheTrueModelFitsADriftingRecordFromItsOperatingPoint) {
    struct Case {
        std::size_t delay;
        double tolerance;  // rms residual at the true parameters
    };
    // With a delay the model's first samples see zeros where the record's
    // input sat at its line: a small misfit in those samples only.
    for (const Case c : {Case{0, 1e-12}, Case{3, 2e-3}}) {
        const DataSet d = drifting_record(300, c.delay);
        const std::vector<double> u = delayed_input(d.u, c.delay);
        RecursiveModel plain(Form::three_parameter, u, d.y);
        RecursiveModel step(Form::three_parameter, delayed_unit_step(u.size(), c.delay), {});
        DriftInFit drifting(plain, step, d.y, linear_terms(d));
        std::vector<double> r(d.y.size()), before(d.y.size());
        drifting.residual(kTrue, r.data());
        plain.residual(kTrue, before.data());
        EXPECT_LT(rms(r), c.tolerance) << c.delay;
        EXPECT_GT(rms(before), 0.02) << c.delay;  // the lines taken off alone leave a misfit
    }
}

TEST(DriftInFit, EachCentringEstimatesItsTermsAndTheOperatingPointExactly) {
    for (const TermsCase& c : kTermsCases) {
        SCOPED_TRACE(testing::Message() << centering_name(c.centering) << " lead-in " << c.lead_in);
        const DataSet d = drifting_record(300, 0, c.drift, c.centering, c.lead_in);
        const LinearTerms t = linear_terms(d);
        EXPECT_EQ(t.offset, c.terms.offset);
        EXPECT_EQ(t.slope, c.terms.slope);
        EXPECT_EQ(t.level, c.terms.level);
        RecursiveModel plain(Form::three_parameter, d.u, d.y);
        RecursiveModel step(Form::three_parameter, delayed_unit_step(d.u.size(), 0), {});
        DriftInFit levels(plain, step, d.y, t);
        std::vector<double> r(d.y.size());
        levels.residual(kTrue, r.data());
        EXPECT_LT(rms(r), 1e-12);
        // The record rested at u = 5, y = 3 (a line taken off u enters the
        // terms through the model's response to it: no such reading there).
        const DriftInFit::Terms at = levels.terms_at(kTrue);
        ASSERT_EQ(at.coefficients.size(), t.count());
        if (!t.slope) {
            EXPECT_NEAR(d.y_offset + at.coefficients[0], 3, 1e-9);
            EXPECT_NEAR(t.level ? d.u_offset - at.coefficients.back() : d.u_offset, 5, 1e-9);
        }
        // At a zero residual the model's block of the full problem's inverse
        // Gram matrix is that of the profiled Jacobian: the parameters' standard
        // deviations carry the operating point's uncertainty.
        std::vector<double> jac(3 * d.y.size());
        levels.jacobian(kTrue, jac.data());
        const std::optional<std::vector<double>> profiled = inverse_gram(jac, 3, 1e-10);
        ASSERT_TRUE(profiled);
        const std::size_t all = 3 + t.count();
        ASSERT_EQ(at.unscaled_covariance.size(), all * all);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(at.unscaled_covariance[i * all + j], (*profiled)[i * 3 + j],
                            1e-6 * std::abs((*profiled)[i * 3 + i]))
                    << i << j;
    }
}

TEST(DriftInFit, TheJacobianIsTheDerivativeOfTheProfiledResidual) {
  for (const TermsCase& c : kTermsCases) {
    SCOPED_TRACE(testing::Message() << centering_name(c.centering) << " lead-in " << c.lead_in);
    const DataSet d = drifting_record(200, 2, c.drift, c.centering, c.lead_in);
    const std::vector<double> u = delayed_input(d.u, 2);
    RecursiveModel plain(Form::three_parameter, u, d.y);
    RecursiveModel step(Form::three_parameter, delayed_unit_step(u.size(), 2), {});
    DriftInFit drifting(plain, step, d.y, linear_terms(d));
    const std::size_t n = d.y.size();
    const double at[] = {0.25, 0.3, -0.85};  // away from the estimate, where the residual is not small
    std::vector<double> jac(3 * n), up(n), down(n);
    drifting.jacobian(at, jac.data());
    for (int a = 0; a < 3; ++a) {
        double plus[] = {at[0], at[1], at[2]}, minus[] = {at[0], at[1], at[2]};
        const double h = 1e-6;
        plus[a] += h;
        minus[a] -= h;
        drifting.residual(plus, up.data());
        drifting.residual(minus, down.data());
        double worst = 0, size = 0;
        for (std::size_t k = 0; k < n; ++k) {
            worst = std::max(worst, std::abs((up[k] - down[k]) / (2 * h) - jac[a * n + k]));
            size = std::max(size, std::abs(jac[a * n + k]));
        }
        EXPECT_LT(worst, 1e-6 * size) << a;
    }
  }
}

// The model and its step response evaluated on two threads give the bits
// of one after the other: the residual, the Jacobian (asked for at a new
// point and where the residual was just taken) and the terms at a point.
TEST(DriftInFit, SideBySideGivesTheBitsOfOneThread) {
    for (const TermsCase& c : kTermsCases) {
        SCOPED_TRACE(testing::Message() << centering_name(c.centering) << " lead-in " << c.lead_in);
        const DataSet d = drifting_record(300, 2, c.drift, c.centering, c.lead_in);
        const std::vector<double> u = delayed_input(d.u, 2);
        const std::size_t n = d.y.size();
        struct Made {
            std::vector<double> r1, j1, j2, r2, terms, covariance;
        };
        auto make = [&](bool side_by_side) {
            RecursiveModel plain(Form::three_parameter, u, d.y);
            RecursiveModel step(Form::three_parameter, delayed_unit_step(u.size(), 2), {});
            DriftInFit drifting(plain, step, d.y, linear_terms(d));
            drifting.set_threads(side_by_side ? 3 : 1);
            Made m{std::vector<double>(n), std::vector<double>(3 * n), std::vector<double>(3 * n), std::vector<double>(n), {}, {}};
            const double at[] = {0.25, 0.3, -0.85}, then[] = {0.2, 0.35, -0.9};
            drifting.jacobian(at, m.j1.data());  // nothing kept yet
            drifting.residual(then, m.r1.data());
            drifting.jacobian(then, m.j2.data());  // the basis and the residual kept
            drifting.residual(at, m.r2.data());
            const DriftInFit::Terms t = drifting.terms_at(at);
            m.terms = t.coefficients;
            m.covariance = t.unscaled_covariance;
            return m;
        };
        const Made one = make(false), two = make(true);
        auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
        };
        EXPECT_TRUE(same(one.r1, two.r1));
        EXPECT_TRUE(same(one.j1, two.j1));
        EXPECT_TRUE(same(one.j2, two.j2));
        EXPECT_TRUE(same(one.r2, two.r2));
        EXPECT_TRUE(same(one.terms, two.terms));
        EXPECT_TRUE(same(one.covariance, two.covariance));
    }
}

}  // namespace
}  // namespace tf1::engine
