// The residual tests' statistics on small fixtures with reference values,
// and the series on which they cannot be computed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "statistics/lagged_products.h"
#include "statistics/portmanteau.h"
#include "statistics/toeplitz_form.h"

using namespace tf1::engine;

namespace {

constexpr std::size_t kN = 60;  // M = 15
constexpr int kFitted = 3;      // parameters taken as fitted: the independence test has 15 - 3 dof

// Exact in binary, so that the reference values below, computed from the
// same numbers by numpy (direct sums, numpy.linalg.solve) and
// scipy.stats.chi2.sf (15 and 12 dof), refer to exactly these series.
std::vector<double> input() {
    // 53 and 11 share no factor, so the integers from -5 to 5 each appear once in every 11
    // samples, starting -5, 4, 2.
    std::vector<double> u(kN);
    for (std::size_t k = 0; k < kN; ++k) u[k] = static_cast<double>((k * 53) % 11) - 5;
    return u;
}

// A fixed linear congruential sequence stands in for noise, so the series is the same on each run.
// Bits 16 and up of the state, modulo 1000, give values from -5.00 to 4.99 in steps of 0.01: the
// first state is 1406932606, shifted 21468, hence 468 and -0.32.
std::vector<double> noise() {
    std::vector<double> w(kN);
    std::uint64_t x = 12345;
    for (double& v : w) {
        x = (1103515245 * x + 12345) % (1ull << 31);
        v = static_cast<double>((x >> 16) % 1000) / 100 - 5;
    }
    return w;
}

// The q fields are the reference for the whiteness test and the s fields for the independence
// test: statistic, p-value and largest absolute correlation. The rows below are filled by
// position, so the order of the members matters.
struct Fixture {
    const char* name;
    double ma, leak;  // e_k = w_k + ma w_(k-1) + leak u_(k-1)
    double q, q_p, q_max, s, s_p, s_max;
};

// At the 0.01 level the rows cover pass and pass, fail and pass, then fail and fail, for whiteness
// and independence in turn.
constexpr Fixture kFixtures[] = {
    {"white noise", 0, 0, 15.841106416058853, 0.39268977229605173, 0.26141804450594502, 12.219055378733646,
     0.42825133536030768, 0.28855032448284346},
    {"moving average", 0.7, 0, 32.523086024574333, 0.0054607443599414569, 0.33277063234986864, 15.629437470566019,
     0.20880394340669733, 0.36873326382371652},
    {"input leaks into the residual", 0, 0.8, 80.681186858459199, 5.2419927916690145e-11, 0.53690305166834495,
     35.499350968801785, 0.00038978341208908718, 0.71037048178124229},
};

void expect_computed(const CorrelationTest& t, int dof, double statistic, double p, double max_abs) {
    // The optionals are dereferenced below, so an empty one has to stop here. ASSERT leaves this
    // helper but not the calling test, which goes on to its next check.
    ASSERT_TRUE(t.statistic && t.p_value && t.pass && t.max_abs) << t.reason;
    EXPECT_EQ(t.lags, 15);
    EXPECT_EQ(t.dof, dof);
    EXPECT_NEAR(*t.statistic, statistic, 1e-9 * statistic);
    // The tolerance is relative, so that even a p-value of 5.2e-11 is really compared.
    EXPECT_NEAR(*t.p_value, p, 1e-8 * p);
    EXPECT_NEAR(*t.max_abs, max_abs, 1e-12);
    // The verdict follows the p-value and not the bound, 2.58 / sqrt(60) = 0.33308. The moving
    // average shows both sides: its whiteness maximum 0.33277 is within the bound yet p = 0.0055
    // fails, while its independence maximum 0.36873 is beyond it and p = 0.209 passes.
    EXPECT_EQ(*t.pass, p >= 0.01);
    EXPECT_DOUBLE_EQ(t.bound, 2.58 / std::sqrt(60.0));
}

TEST(Portmanteau, StatisticsMatchTheReference) {
    const std::vector<double> u = input(), w = noise();
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::vector<double> e = w;
        // The terms come from w and not from e, which already holds changed samples; reading e[k -
        // 1] would make the series autoregressive and the references wrong. Sample 0 has no
        // predecessor and stays w_0.
        for (std::size_t k = 1; k < kN; ++k) e[k] += f.ma * w[k - 1] + f.leak * u[k - 1];
        const CorrelationTest white = whiteness_test(e), independent = input_independence_test(e, u, kFitted);
        // A series correlates fully with itself at lag 0, which says nothing about whiteness;
        // against the input, lag 0 is informative and counts.
        EXPECT_EQ(white.first_lag, 1);
        EXPECT_EQ(independent.first_lag, 0);
        expect_computed(white, 15, f.q, f.q_p, f.q_max);
        expect_computed(independent, 15 - kFitted, f.s, f.s_p, f.s_max);
    }
}

TEST(Portmanteau, ScaleOfTheDataDoesNotMatter) {
    const std::vector<double> u = input(), w = noise();
    // The residual and the input are scaled in opposite directions. Squares of values near 1e-300
    // underflow to zero and those near 1e300 overflow, so sums over the raw data would not give
    // the statistic.
    for (const double scale : {1e-300, 1e300}) {
        std::vector<double> e = w, v = u;
        for (double& x : e) x *= scale;
        for (double& x : v) x /= scale;
        const CorrelationTest t = input_independence_test(e, v, kFitted);
        ASSERT_TRUE(t.statistic) << t.reason;
        EXPECT_NEAR(*t.statistic, kFixtures[0].s, 1e-9 * kFixtures[0].s);
        EXPECT_NEAR(*whiteness_test(e).statistic, kFixtures[0].q, 1e-9 * kFixtures[0].q);
    }
}

// The reasons are fragments looked for in the test's message, so its wording may change around
// them.
struct Degenerate {
    const char* name;
    std::vector<double> residual, u;
    const char* white_reason;        // nullptr: computed
    const char* independent_reason;
};

TEST(Portmanteau, NeverPassWhenTheTestCannotBeComputed) {
    const std::vector<double> u = input(), w = noise();
    // The series is taken by value, so u and w stay intact for the other cases.
    auto with = [](std::vector<double> x, std::size_t k, double v) { x[k] = v; return x; };
    // The constants 0.3 and 0.1 are inexact in binary, so subtracting a rounded mean can leave a
    // tiny remainder instead of zero. In the last case 12 samples suffice for whiteness, but 3
    // lags less 3 parameters leave no degree of freedom for independence.
    const Degenerate cases[] = {
        {"all-zero residuals", std::vector<double>(kN, 0.0), u, "all equal", "all equal"},
        {"constant residuals", std::vector<double>(kN, 0.3), u, "all equal", "all equal"},
        {"a NaN residual", with(w, 7, NAN), u, "residuals are not finite", "residuals are not finite"},
        {"an infinite residual", with(w, 0, -INFINITY), u, "residuals are not finite", "residuals are not finite"},
        {"constant input", w, std::vector<double>(kN, 0.1), nullptr, "input u is constant"},
        {"a NaN input", w, with(u, 3, NAN), nullptr, "input u is not finite"},
        {"three samples", {1, 2, 4}, {1, -1, 1}, "too few samples", "too few samples"},
        {"M = 3 lags for 3 parameters", std::vector<double>(w.begin(), w.begin() + 12),
         std::vector<double>(u.begin(), u.begin() + 12), nullptr, "no degree of freedom"},
    };
    for (const Degenerate& c : cases) {
        SCOPED_TRACE(c.name);
        const CorrelationTest tests[] = {whiteness_test(c.residual), input_independence_test(c.residual, c.u, kFitted)};
        const char* reasons[] = {c.white_reason, c.independent_reason};
        for (int i = 0; i < 2; ++i) {
            const CorrelationTest& t = tests[i];
            if (!reasons[i]) {
                EXPECT_TRUE(t.pass && t.statistic && t.p_value) << t.reason;
                continue;
            }
            // An empty verdict differs from false: the test was not computed, so it neither passed
            // nor failed.
            EXPECT_FALSE(t.pass.has_value());
            EXPECT_FALSE(t.statistic.has_value());
            EXPECT_FALSE(t.p_value.has_value());
            EXPECT_FALSE(t.max_abs.has_value());
            EXPECT_NE(t.reason.find(reasons[i]), std::string::npos) << t.reason;
        }
    }
}

TEST(ToeplitzForm, SolvesAndRefusesASingularMatrix) {
    // [[1, .5], [.5, 1]]^-1 = [[1, -.5], [-.5, 1]] / 0.75
    EXPECT_DOUBLE_EQ(*toeplitz_quadratic_form({1, 0.5}, {1, 0}), 4.0 / 3);
    EXPECT_DOUBLE_EQ(*toeplitz_quadratic_form({1, 0.5}, {1, 1}), 4.0 / 3);
    // The matrix is twice the identity: (1 + 4 + 9) / 2 = 7.
    EXPECT_DOUBLE_EQ(*toeplitz_quadratic_form({2, 0, 0}, {1, 2, 3}), 7.0);
    // A sinusoid's correlation over three lags has rank 2: cos(k w), w = 0.5.
    const double c1 = std::cos(0.5), c2 = std::cos(1.0);
    // Since c2 = 2 c1^2 - 1 the determinant is zero on paper, but rounding can leave a tiny pivot,
    // so a comparison with exact zero may not catch it.
    EXPECT_FALSE(toeplitz_quadratic_form({1, c1, c2}, {0.1, 0.2, 0.3}));
    EXPECT_FALSE(toeplitz_quadratic_form({1, 1, 1}, {0.1, 0.2, 0.3}));
    EXPECT_FALSE(toeplitz_quadratic_form({1, -1}, {0.1, 0.2}));
    // Nearly singular but still solvable: 1 - 0.99999^2 is about 2e-5, so the refusal threshold
    // must lie below that.
    EXPECT_TRUE(toeplitz_quadratic_form({1, 0.99999}, {0.1, 0.2}));
}

}  // namespace

// All lags in one pass give each lag's sum bit for bit as a loop over that
// lag alone (sums in increasing t), lags beyond the series included.
TEST(LaggedProducts, EachLagAsItsOwnLoop) {
    std::vector<double> a(1000), b(1000);
    std::uint64_t state = 7;
    for (std::size_t t = 0; t < a.size(); ++t) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Values of both signs and uneven size make the rounding depend on the order of summation,
        // so a reordered sum is likely to show in the last bits.
        a[t] = static_cast<double>(state >> 11) * 0x1p-53 - 0.3;
        b[t] = std::sin(static_cast<double>(t)) * 1e-3 + static_cast<double>(state >> 40) * 0x1p-20;
    }
    for (const std::size_t n : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
        const std::span<const double> x(a.data(), n), y(b.data(), n);
        for (const auto& [first, last] : {std::pair{0, 0}, std::pair{0, 24}, std::pair{1, 25}, std::pair{3, 7}}) {
            const std::vector<double> s = lagged_products(x, y, first, last);
            // Both ends of the lag range are included and entry 0 belongs to the first lag: 3 to 7
            // gives five sums.
            ASSERT_EQ(s.size(), static_cast<std::size_t>(last - first + 1));
            for (int lag = first; lag <= last; ++lag) {
                double one = 0;
                // The second series is the delayed one: with n = 5 and lag 3 the sum is x[3] y[0]
                // + x[4] y[1]. For a lag of n or more the loop does not run and the expected sum
                // is +0.0.
                for (std::size_t t = static_cast<std::size_t>(lag); t < n; ++t) one += x[t] * y[t - static_cast<std::size_t>(lag)];
                // Comparing bytes also tells -0.0 from +0.0, which == would not.
                EXPECT_EQ(std::memcmp(&s[static_cast<std::size_t>(lag - first)], &one, sizeof one), 0)
                    << "n " << n << " lag " << lag;
            }
        }
    }
}
