// The robust covariance: the Newey-West sum and the bandwidth rule against
// numbers worked out independently, the whole estimator against a reference
// computed with numpy, its exact symmetry, and on average the true variance
// of a step test's estimate under AR(1) noise.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>

#include "statistics/robust_covariance.h"

namespace tf1::engine {
namespace {

TEST(NeweyWest, WeightsEachLagAndAddsGammaAndItsTranspose) {
    // h (5 by 2), L = 2, weights 2/3 and 1/3:
    //   Gamma_0 = [[39, -3], [-3, 22]]
    //   Gamma_1 = sum h_k h_(k-1)^T = [[-7, 3], [11, -2]]
    //   Gamma_2 = [[-6, 22], [7, 7]]
    //   S_00 = 39 + 2 (2/3)(-7) + 2 (1/3)(-6) = 77/3
    //   S_01 = -3 + (2/3)(3 + 11) + (1/3)(22 + 7) = 16
    //   S_11 = 22 + 2 (2/3)(-2) + 2 (1/3)(7) = 24
    // (2 Gamma_l in place of Gamma_l + Gamma_l^T gives S_01 = 47/3.)
    const std::vector<double> h = {1, 2, 3, -1, 0, 4, -2, 1, 5, 0};
    const std::vector<double> s = newey_west(h, 5, 2, 2);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_NEAR(s[0], 77.0 / 3, 1e-13);
    EXPECT_NEAR(s[1], 16.0, 1e-13);
    EXPECT_NEAR(s[2], 16.0, 1e-13);
    EXPECT_NEAR(s[3], 24.0, 1e-13);
    // L = 0: Gamma_0 alone.
    EXPECT_EQ(newey_west(h, 5, 2, 0), (std::vector<double>{39, -3, -3, 22}));
}

TEST(NeweyWest, AndrewsBandwidth) {
    // Columns 0.9^k, (-0.5)^k and 0.999^k (clamped to 0.97): alpha = mean of
    // 4 rho^2 / ((1 - rho)^2 (1 + rho)^2) = (89.75 + 1.7778 + 1077.5) / 3, and
    // L = floor(1.1447 (alpha n)^(1/3)) (numpy: 32.73 at n = 60, 38.81 at
    // n = 100; 5 % off the constant gives 34 or 31, 40 or 36).
    struct Case {
        std::size_t n;
        int bandwidth;
    };
    for (const Case c : {Case{60, 32}, Case{100, 38}}) {
        std::vector<double> scores;
        for (std::size_t k = 0; k < c.n; ++k) {
            const double x = static_cast<double>(k);
            scores.insert(scores.end(), {std::pow(0.9, x), std::pow(-0.5, x), std::pow(0.999, x)});
        }
        EXPECT_EQ(andrews_bandwidth(scores, c.n, 3), c.bandwidth) << c.n;
    }
    EXPECT_EQ(andrews_bandwidth({1, 2}, 2, 1), 0);
}

TEST(RobustCovariance, MatchesAnIndependentReference) {
    // numpy, for this J (8 by 2, column-major below) and r:
    //   A = inv(J.T @ J); rho = r[1:] @ r[:-1] / (r[:-1] @ r[:-1])    # 0.5
    //   w = concatenate([[r[0]], r[1:] - rho * r[:-1]])
    //   M = eye(n) - rho * eye(n, k=-1); Jw = solve(M.T, J); h = w[:, None] * Jw
    //   L = floor(1.1447 * (alpha * n) ** (1/3))                      # 1
    //   S = G(0) + sum((1 - l / (L + 1)) * (G(l) + G(l).T))
    //   C = A @ (n / (n - p) * S) @ A
    const std::vector<double> j = {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0.5, 0.8, 0.9, 0.95, 1, 1};
    const std::vector<double> r = {0.3, 0.5, 0.2, -0.1, 0.4, 0.6, 0.1, -0.3};
    const std::vector<double> a = {0.8081650570676036, -0.9043020193151893, -0.9043020193151893, 1.2291483757682184};
    const RobustCovariance rc = robust_covariance(j, r, 2, a);
    EXPECT_NEAR(rc.prewhitening, 0.5, 1e-15);
    EXPECT_EQ(rc.bandwidth, 1);
    const double expected[] = {0.263637655496406, -0.28717306259497144, -0.28717306259497144, 0.4182920276916071};
    ASSERT_EQ(rc.covariance.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rc.covariance[i], expected[i], 1e-14) << i;
    EXPECT_DOUBLE_EQ(rc.stderrs[1], std::sqrt(expected[3]));
}

// A step at sample 100 of n and a first-order response to it: the columns
// of a step test's Jacobian (a level and a transient); column-major.
std::vector<double> step_test_jacobian(std::size_t n) {
    std::vector<double> j(2 * n, 0.0);
    for (std::size_t k = 100; k < n; ++k) {
        const double t = static_cast<double>(k - 100);
        j[k] = 1 - std::exp(-t / 20);
        j[n + k] = t / 20 * std::exp(-t / 20);
    }
    return j;
}

TEST(RobustCovariance, SymmetricInEveryBit) {
    const std::size_t n = 300;
    std::vector<double> j = step_test_jacobian(n), r(n);
    for (std::size_t k = 0; k < n; ++k) {
        j.push_back(std::sin(0.37 * static_cast<double>(k)));
        r[k] = std::cos(1.3 * static_cast<double>(k) * static_cast<double>(k % 7)) / 3;
    }
    const Eigen::Map<const Eigen::MatrixXd> jm(j.data(), static_cast<Eigen::Index>(n), 3);
    const Eigen::MatrixXd inverse = (jm.transpose() * jm).inverse();
    const RobustCovariance rc = robust_covariance(j, r, 3, std::vector<double>(inverse.data(), inverse.data() + 9));
    ASSERT_EQ(rc.covariance.size(), 9u);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < a; ++b)
            EXPECT_EQ(std::memcmp(&rc.covariance[a * 3 + b], &rc.covariance[b * 3 + a], sizeof(double)), 0) << a << b;
}

// Over many records: the mean robust variance of a least-squares estimate
// against its exact variance A J^T Sigma J A, Sigma the AR(1) covariance.
// The scores of a step test sum to zero over a short stretch, where a lag
// window alone finds a fraction of the long-run variance.
TEST(RobustCovariance, OnAverageTheTrueVarianceOfAStepTestWithAr1Noise) {
    struct Case {
        std::size_t n;
        double phi;
    };
    for (const Case c : {Case{400, 0.8}, Case{2000, 0.8}, Case{400, 0.0}}) {
        const std::vector<double> j = step_test_jacobian(c.n);
        const Eigen::Index rows = static_cast<Eigen::Index>(c.n);
        const Eigen::Map<const Eigen::MatrixXd> jm(j.data(), rows, 2);
        const Eigen::MatrixXd a = (jm.transpose() * jm).inverse();
        Eigen::MatrixXd sigma(rows, rows);
        for (Eigen::Index x = 0; x < rows; ++x)
            for (Eigen::Index y = 0; y < rows; ++y) sigma(x, y) = std::pow(c.phi, static_cast<double>(std::abs(x - y)));
        const Eigen::MatrixXd exact = a * jm.transpose() * sigma * jm * a;
        const std::vector<double> unscaled(a.data(), a.data() + 4);

        std::mt19937_64 random(7);
        std::normal_distribution<double> normal;
        const int records = 300;
        double mean[2] = {0, 0};
        for (int rec = 0; rec < records; ++rec) {
            Eigen::VectorXd e(rows);
            e(0) = normal(random);
            for (Eigen::Index k = 1; k < rows; ++k) e(k) = c.phi * e(k - 1) + std::sqrt(1 - c.phi * c.phi) * normal(random);
            const Eigen::VectorXd residual = e - jm * (a * (jm.transpose() * e));
            const RobustCovariance rc =
                robust_covariance(j, std::vector<double>(residual.data(), residual.data() + rows), 2, unscaled);
            mean[0] += rc.covariance[0] / records;
            mean[1] += rc.covariance[3] / records;
        }
        EXPECT_NEAR(mean[0] / exact(0, 0), 1.0, 0.15) << c.n << " " << c.phi;
        EXPECT_NEAR(mean[1] / exact(1, 1), 1.0, 0.15) << c.n << " " << c.phi;
    }
}

}  // namespace
}  // namespace tf1::engine
