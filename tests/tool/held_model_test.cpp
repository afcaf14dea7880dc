// The independence test of a model held fixed on a new record: with the
// estimate's error drawn from its covariance, a correct model fails about
// 1% of the time whatever the two records' lengths; taken as exact, the
// estimate's error fails it far more often.  And what it cannot compute it
// says, never "pass".
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "statistics/held_model_test.h"
#include "statistics/robust_covariance.h"

using namespace tf1::engine;

namespace {

constexpr std::size_t kN = 1000;

struct Generator {
    std::mt19937_64 random;
    explicit Generator(std::uint64_t seed) : random(seed) {}
    double uniform() { return (static_cast<double>(random() >> 11) + 0.5) * 0x1p-53; }
    double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
};

// A PRBS held for 8 samples, and the model's sensitivities to its two
// parameters: the input through a lag of pole 0.8, and the same one sample later.
struct Record {
    std::vector<double> u, jacobian;  // jacobian: kN by 2, column-major
};

Record record(Generator& g) {
    Record r;
    r.u.resize(kN);
    for (std::size_t k = 0; k < kN; ++k) r.u[k] = k % 8 == 0 ? (g.uniform() < 0.5 ? -1.0 : 1.0) : r.u[k - 1];
    r.jacobian.assign(2 * kN, 0.0);
    for (std::size_t k = 1; k < kN; ++k) {
        r.jacobian[k] = 0.8 * r.jacobian[k - 1] + r.u[k - 1];
        r.jacobian[kN + k] = 0.8 * r.jacobian[kN + k - 1] + (k >= 2 ? r.u[k - 2] : 0.0);
    }
    return r;
}

// sigma^2 (A^T A)^-1 scaled to an estimation record `ratio` times shorter.
std::vector<double> covariance(const Record& r, double sd, double ratio) {
    double a = 0, b = 0, c = 0;
    for (std::size_t k = 0; k < kN; ++k) {
        a += r.jacobian[k] * r.jacobian[k];
        b += r.jacobian[k] * r.jacobian[kN + k];
        c += r.jacobian[kN + k] * r.jacobian[kN + k];
    }
    const double det = a * c - b * b, s = sd * sd * ratio;
    return {s * c / det, -s * b / det, -s * b / det, s * a / det};
}

struct Case {
    const char* name;
    double ar;           // AR(1) of the noise
    double ratio;        // validation record / estimation record
    bool allow;          // the estimate's covariance given to the test
    double low, high;    // the failure rate over the replications lies in [low, high]
};

class HeldModelRate : public testing::TestWithParam<Case> {};

TEST_P(HeldModelRate, FailsACorrectModelAtItsLevelOnlyWhenItAllowsForTheEstimate) {
    const Case& c = GetParam();
    constexpr int kReplications = 1000;
    constexpr double kSd = 0.1;
    Generator g(7);
    int failed = 0, computed = 0;
    for (int rep = 0; rep < kReplications; ++rep) {
        const Record r = record(g);
        const std::vector<double> sigma = covariance(r, kSd, c.ratio);
        // delta ~ N(0, sigma) by its Cholesky factor.
        const double l00 = std::sqrt(sigma[0]), l10 = sigma[2] / l00, l11 = std::sqrt(sigma[3] - l10 * l10);
        const double z0 = g.normal(), z1 = g.normal();
        const double d0 = l00 * z0, d1 = l10 * z0 + l11 * z1;
        std::vector<double> residual(kN);
        double e = 0;
        for (std::size_t k = 0; k < kN; ++k) {
            e = c.ar * e + kSd * std::sqrt(1 - c.ar * c.ar) * g.normal();
            residual[k] = e + r.jacobian[k] * d0 + r.jacobian[kN + k] * d1;
        }
        const std::vector<double> phi = autoregression(residual, kMaxPrewhiteningOrder);
        const CorrelationTest t =
            held_model_independence_test(residual, r.u, phi, r.jacobian, c.allow ? sigma : std::vector<double>{});
        if (!t.pass) continue;
        ++computed;
        failed += !*t.pass;
    }
    EXPECT_EQ(computed, kReplications);
    const double rate = static_cast<double>(failed) / kReplications;
    EXPECT_GE(rate, c.low) << c.name;
    EXPECT_LE(rate, c.high) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldModelRate,
    testing::Values(Case{"records of one length", 0.0, 1.0, true, 0.002, 0.022},
                    Case{"estimation record ten times shorter", 0.0, 10.0, true, 0.002, 0.022},
                    Case{"coloured noise, shorter estimation record", 0.6, 10.0, true, 0.002, 0.022},
                    // Taken as exact, the estimate's error reads as a wrong model.
                    Case{"estimate taken as exact, ten times shorter", 0.0, 10.0, false, 0.3, 1.0}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(HeldModelTest, SaysWhyWhenItCannotBeComputed) {
    Generator g(3);
    const Record r = record(g);
    std::vector<double> noise(kN);
    for (double& x : noise) x = g.normal();
    const std::vector<double> constant(kN, 2.0), short_series(3, 1.0);
    struct Bad {
        std::vector<double> residual, u;
        const char* words;
    };
    const Bad cases[] = {{noise, constant, "the input u is constant"},
                         {constant, r.u, "the residuals are constant"},
                         {short_series, short_series, "too few samples"}};
    for (const Bad& b : cases) {
        const CorrelationTest t = held_model_independence_test(b.residual, b.u, {}, {}, {});
        EXPECT_FALSE(t.pass.has_value()) << b.words;
        EXPECT_FALSE(t.p_value.has_value()) << b.words;
        EXPECT_NE(t.reason.find(b.words), std::string::npos) << t.reason;
    }
}

}  // namespace
