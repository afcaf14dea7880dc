// The equation-error regression on records it must solve exactly: noise-free
// outputs of the first-order recursion, for which least squares and any
// instruments give back the parameters that made them, and on records whose
// regressors do not determine them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fit/arx_regression.h"

namespace tf1::engine {
namespace {

struct Record {
    std::vector<double> u, y;
};

// y_k = b0 u_k + b1 u_(k-1) - a1 y_(k-1) from rest, u a fixed +-1 sequence.
Record recursion(const std::vector<double>& params, Form form, int n) {
    const double b0 = params.front(), b1 = b1_of(form, params), a1 = params.back();
    Record r;
    for (int k = 0; k < n; ++k) {
        r.u.push_back((k * 7919 % 13) < 6 ? -1.0 : 1.0);
        r.y.push_back(b0 * r.u.back() + (k > 0 ? b1 * r.u[r.u.size() - 2] - a1 * r.y.back() : 0.0));
    }
    return r;
}

struct Case {
    const char* name;
    Form form;
    std::vector<double> params;
    double tolerance;  // relative
};

// An unstable pole makes y grow by 1.04^400 (7e6) beside u of size 1: the
// regressors' columns are judged by their directions, not their sizes.
const Case kCases[] = {
    {"two-parameter, slow", Form::two_parameter, {0.05, -0.95}, 1e-12},
    {"three-parameter, fast", Form::three_parameter, {0.5, 0.25, -0.3}, 1e-12},
    {"three-parameter, negative pole", Form::three_parameter, {1.0, -2.0, 0.6}, 1e-12},
    {"two-parameter, unstable", Form::two_parameter, {0.3, -1.04}, 1e-9},
};

void expect_params(const std::optional<std::vector<double>>& got, const Case& c) {
    ASSERT_TRUE(got) << c.name;
    ASSERT_EQ(got->size(), c.params.size());
    for (std::size_t i = 0; i < c.params.size(); ++i)
        EXPECT_NEAR((*got)[i], c.params[i], c.tolerance * std::abs(c.params[i])) << c.name << ", parameter " << i;
}

TEST(ArxRegression, LeastSquaresRecoversTheParametersOfANoiseFreeRecord) {
    for (const Case& c : kCases) {
        const Record r = recursion(c.params, c.form, 400);
        expect_params(arx_least_squares(c.form, r.u, r.y), c);
        EXPECT_LT(arx_loss(c.form, r.u, r.y, c.params), 1e-20 * arx_loss(c.form, r.u, r.y, {0, 0, 0})) << c.name;
    }
}

// The equations hold exactly, so Z^T Phi theta = Z^T y holds at the true
// theta for any instruments Z that determine it.
TEST(ArxRegression, InstrumentsOfAnyRecordRecoverTheParametersOfANoiseFreeRecord) {
    for (const Case& c : kCases) {
        const Record r = recursion(c.params, c.form, 400);
        std::vector<double> other(r.y.size());
        for (std::size_t k = 0; k < other.size(); ++k) other[k] = std::sin(0.05 * static_cast<double>(k + 1)) * r.y[k];
        expect_params(arx_instrumental(c.form, r.u, r.y, other), c);
        expect_params(arx_instrumental(c.form, r.u, r.y, r.y), c);
    }
}

// Noise on y biases the least-squares pole towards zero; instruments from
// the noise-free simulation do not correlate with the noise.
TEST(ArxRegression, InstrumentsRemoveTheNoiseBiasOfLeastSquares) {
    const std::vector<double> params{0.1, -0.9};
    Record r = recursion(params, Form::two_parameter, 4000);
    const std::vector<double> clean = r.y;
    for (std::size_t k = 0; k < r.y.size(); ++k) r.y[k] += 0.3 * (static_cast<double>(k * 2654435761u % 1000) / 500.0 - 1.0);
    const double ls = arx_least_squares(Form::two_parameter, r.u, r.y)->back();
    const double iv = arx_instrumental(Form::two_parameter, r.u, r.y, clean)->back();
    EXPECT_GT(ls, -0.85);  // far towards zero
    EXPECT_NEAR(iv, -0.9, 0.01);
}

// One record's regression reused for instruments in turn (the refinement's
// iterations) gives, each time, what a fresh regression gives, bit for bit:
// solving must leave the prepared regressors as they were.
TEST(ArxRegression, ReusedForSeveralInstrumentsAsFreshEachTime) {
    const std::vector<double> params{0.2, 0.1, -0.9};
    Record r = recursion(params, Form::three_parameter, 600);
    for (std::size_t k = 0; k < r.y.size(); ++k) r.y[k] += 0.1 * (static_cast<double>(k * 2654435761u % 1000) / 500.0 - 1.0);
    const ArxInstrumental reused(Form::three_parameter, r.u, r.y);
    for (const double shift : {0.0, 0.3, -0.7, 0.0}) {
        std::vector<double> instrument(r.y.size());
        for (std::size_t k = 0; k < instrument.size(); ++k)
            instrument[k] = std::cos(shift + 0.01 * static_cast<double>(k)) + r.y[k];
        const auto once = arx_instrumental(Form::three_parameter, r.u, r.y, instrument);
        const auto again = reused.estimate(instrument);
        ASSERT_TRUE(once && again) << shift;
        for (std::size_t i = 0; i < params.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>((*again)[i]), std::bit_cast<std::uint64_t>((*once)[i])) << shift << " " << i;
    }
    EXPECT_FALSE(reused.estimate(std::vector<double>(10, 1.0)));  // not the record's length
}

TEST(ArxRegression, TheLossIsTheSumOfSquaredEquationErrors) {
    // k = 1: y1 - (0.5 u1 + 0.5 y0) = 1 - 1 = 0; k = 2: y2 - (0.5 u2 + 0.5 y1) = 1 - 2 = -1.
    EXPECT_EQ(arx_loss(Form::two_parameter, {1, 2, 3}, {0, 1, 1}, {0.5, -0.5}), 1.0);
    // b1 enters with u_(k-1): 0.5 u1 + u0 = 2 at k = 1, 0.5 u2 + u1 = 3.5 at k = 2.
    EXPECT_EQ(arx_loss(Form::three_parameter, {1, 2, 3}, {0, 1, 1}, {0.5, 1, 0}), 1.0 + 6.25);
}

TEST(ArxRegression, RegressorsThatDoNotDetermineTheParametersGiveNoEstimate) {
    const std::vector<double> zero(50, 0.0), one(50, 1.0), two(50, 2.0);
    EXPECT_FALSE(arx_least_squares(Form::two_parameter, zero, zero));
    // A constant input: u_k and u_(k-1) are the same column.
    EXPECT_FALSE(arx_least_squares(Form::three_parameter, one, two));
    // y a multiple of u: u_k and y_(k-1) are dependent.
    EXPECT_FALSE(arx_least_squares(Form::two_parameter, one, two));
    EXPECT_FALSE(arx_instrumental(Form::two_parameter, one, two, two));
    // Too short for the regression, or of mismatched lengths.
    EXPECT_FALSE(arx_least_squares(Form::three_parameter, {1, 2, 3}, {1, 0, 1}));
    EXPECT_FALSE(arx_least_squares(Form::two_parameter, {1, 2, 3}, {1, 0}));
    const Record r = recursion({0.5, -0.5}, Form::two_parameter, 50);
    std::vector<double> bad = r.y;
    bad[10] = INFINITY;
    EXPECT_FALSE(arx_least_squares(Form::two_parameter, r.u, bad));
}

// A missing y (NaN) leaves out the two equations it appears in; the rest
// still determine a noiseless record's parameters, by least squares and
// by instruments alike, and the loss counts only the equations left.
TEST(ArxRegression, AMissingOutputLeavesItsEquationsOut) {
    const Record r = recursion({0.5, 0.2, -0.7}, Form::three_parameter, 60);
    std::vector<double> gaps = r.y;
    for (const std::size_t k : {0u, 10u, 11u, 40u, 59u}) gaps[k] = NAN;
    const std::optional<std::vector<double>> ls = arx_least_squares(Form::three_parameter, r.u, gaps);
    ASSERT_TRUE(ls);
    const std::optional<std::vector<double>> iv = arx_instrumental(Form::three_parameter, r.u, gaps, r.y);
    ASSERT_TRUE(iv);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR((*ls)[i], (std::vector<double>{0.5, 0.2, -0.7})[i], 1e-12) << i;
        EXPECT_NEAR((*iv)[i], (std::vector<double>{0.5, 0.2, -0.7})[i], 1e-12) << i;
    }
    std::vector<double> off = gaps;
    for (double& v : off)
        if (!std::isnan(v)) v += 0.01;
    const double full = arx_loss(Form::three_parameter, r.u, r.y, {0.5, 0.2, -0.7});
    EXPECT_LT(full, 1e-28);
    // 59 equations, 7 of them with a missing y: each of the other 52 off by 0.01 (1 + a1).
    const double loss = arx_loss(Form::three_parameter, r.u, off, {0.5, 0.2, -0.7});
    EXPECT_NEAR(loss, 52 * (0.01 * 0.3) * (0.01 * 0.3), 1e-15);
}

}  // namespace
}  // namespace tf1::engine
