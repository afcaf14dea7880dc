// The robust covariance: the Newey-West sum, the bandwidth rule and the
// prewhitening's autoregression against numbers worked out independently,
// the whole estimator against a reference computed with numpy, its exact
// symmetry, and on average the true variance of a step test's estimate
// under correlated noise.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>

#include "statistics/portmanteau.h"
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

// The sums written out one entry and one lag at a time, as the definition
// reads: the blocked pass must give the same bits for every p, across block
// borders, with bandwidths past a block and past the record.
std::vector<double> plain_newey_west(const std::vector<double>& h, std::size_t n, std::size_t p, int bandwidth) {
    std::vector<double> s(p * p, 0.0);
    const std::size_t last = std::min(static_cast<std::size_t>(std::max(bandwidth, 0)), n == 0 ? 0 : n - 1);
    for (std::size_t lag = 0; lag <= last; ++lag) {
        const double w = 1 - static_cast<double>(lag) / (bandwidth + 1);
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = i; j < p; ++j) {
                double ij = 0, ji = 0;
                for (std::size_t k = lag; k < n; ++k) {
                    ij += h[k * p + i] * h[(k - lag) * p + j];
                    ji += h[k * p + j] * h[(k - lag) * p + i];
                }
                s[i * p + j] += lag == 0 ? ij : w * (ij + ji);
            }
    }
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < i; ++j) s[i * p + j] = s[j * p + i];
    return s;
}

int plain_bandwidth(const std::vector<double>& h, std::size_t n, std::size_t p) {
    if (n < 3 || p == 0) return 0;
    double alpha = 0;
    for (std::size_t a = 0; a < p; ++a) {
        std::vector<double> column(n);
        for (std::size_t k = 0; k < n; ++k) column[k] = h[k * p + a];
        const double rho = lag_one_correlation(column);
        alpha += 4 * rho * rho / ((1 - rho) * (1 - rho) * (1 + rho) * (1 + rho));
    }
    alpha /= static_cast<double>(p);
    return static_cast<int>(std::min(std::floor(1.1447 * std::cbrt(alpha * static_cast<double>(n))), static_cast<double>(n - 1)));
}

TEST(NeweyWest, SameBitsAsTheSumsWrittenOut) {
    std::mt19937_64 rng(26);
    std::normal_distribution<double> noise(0.0, 1.0);
    struct Case {
        std::size_t n, p;
        int bandwidth;
    };
    const Case cases[] = {{1, 3, 0},     {2, 2, 5},     {511, 3, 1},    {512, 6, 3},   {513, 5, 2},
                          {1500, 1, 4},  {1500, 2, 0},  {2049, 4, 600}, {3000, 6, 40}, {1100, 7, 9},
                          {700, 9, 700}, {1025, 6, 1024}};
    for (const Case& c : cases) {
        std::vector<double> h(c.n * c.p);
        double level = 0;
        // Coloured, of mixed magnitudes: sums whose rounding depends on the order.
        for (double& v : h) v = (level = 0.9 * level + noise(rng)) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
        const std::vector<double> got = newey_west(h, c.n, c.p, c.bandwidth), want = plain_newey_west(h, c.n, c.p, c.bandwidth);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
            << "n " << c.n << " p " << c.p << " L " << c.bandwidth;
        EXPECT_EQ(andrews_bandwidth(h, c.n, c.p), plain_bandwidth(h, c.n, c.p)) << "n " << c.n << " p " << c.p;
    }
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

TEST(Prewhitening, YuleWalkerOfTheOrderOfLeastBic) {
    // numpy, each order by solving its Toeplitz system T phi = c[1..m], c_j
    // = x[j:] @ x[:n-j] / n, E_m = c_0 - phi @ c[1..m], BIC = n ln E_m + m ln n:
    //   order 0: -16.77, 1: -20.15, 2: -20.59, 3: -27.07, 4: -24.30
    const std::vector<double> x = {1.0, 0.8, 1.1, 0.4, 0.7, -0.2, 0.1, -0.6, -0.3, -0.9, -0.4, -0.5, 0.2, -0.1, 0.5, 0.3};
    struct Case {
        std::size_t max_order;
        std::vector<double> phi;
    };
    const Case cases[] = {{1, {0.5650623885918004}},
                          {2, {0.32405522984428087, 0.4265142462377237}},
                          {4, {0.6067062722129374, 0.6412656860980679, -0.6627001204811268}}};
    for (const Case& c : cases) {
        const std::vector<double> phi = autoregression(x, c.max_order);
        ASSERT_EQ(phi.size(), c.phi.size()) << c.max_order;
        for (std::size_t j = 0; j < phi.size(); ++j) EXPECT_NEAR(phi[j], c.phi[j], 1e-14) << c.max_order << " " << j;
    }
    // A reflection coefficient near 1 is held at 0.97; nothing to whiten in zeros.
    std::vector<double> slow(200);
    for (std::size_t k = 0; k < slow.size(); ++k) slow[k] = std::pow(0.999, static_cast<double>(k));
    EXPECT_EQ(autoregression(slow, 1), std::vector<double>{kMaxCorrelation});
    EXPECT_TRUE(autoregression(std::vector<double>(50, 0.0), 4).empty());
}

TEST(RobustCovariance, MatchesAnIndependentReference) {
    // numpy, for this J (8 by 2, column-major below) and r:
    //   A = inv(J.T @ J); phi of least BIC as above            # order 3
    //   M = eye(n) - sum(phi[j-1] * eye(n, k=-j)); w = M @ r
    //   Jw = solve(M.T, J); h = w[:, None] * Jw                # h.sum(0) == J.T @ r
    //   L = floor(1.1447 * (alpha * n) ** (1/3))               # 1
    //   S = G(0) + sum((1 - l / (L + 1)) * (G(l) + G(l).T))
    //   C = A @ (n / (n - p) * S) @ A
    const std::vector<double> j = {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0.5, 0.8, 0.9, 0.95, 1, 1};
    const std::vector<double> r = {0.3, 0.5, 0.2, -0.1, 0.4, 0.6, 0.1, -0.3};
    const std::vector<double> a = {0.8081650570676036, -0.9043020193151893, -0.9043020193151893, 1.2291483757682184};
    const RobustCovariance rc = robust_covariance(j, r, 2, a);
    const double phi[] = {0.8825905722519554, -0.7908604363935774, 0.6147334293948126};
    ASSERT_EQ(rc.prewhitening.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rc.prewhitening[k], phi[k], 1e-14) << k;
    EXPECT_EQ(rc.bandwidth, 1);
    const double expected[] = {0.2059799569635758, -0.18463590462715723, -0.18463590462715723, 0.1893395405122105};
    ASSERT_EQ(rc.covariance.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rc.covariance[i], expected[i], 1e-14) << i;
    EXPECT_NEAR(rc.stderrs[1], std::sqrt(expected[3]), 1e-14);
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
// against its exact variance A J^T Sigma J A, Sigma the covariance of AR(2)
// noise e_k = phi1 e_(k-1) + phi2 e_(k-2) + w_k.  The scores of a step test
// sum to zero over a short stretch, where a lag window alone finds a
// fraction of the long-run variance; an AR(1) prewhitening misses most of
// the persistence of (0.5, 0.4), whose lag-1 correlation is 0.83 and whose
// long-run variance is that of an AR(1) 0.9.
TEST(RobustCovariance, OnAverageTheTrueVarianceOfAStepTestWithCorrelatedNoise) {
    struct Case {
        std::size_t n;
        double phi1, phi2;
    };
    for (const Case c : {Case{400, 0.8, 0}, Case{2000, 0.8, 0}, Case{400, 0, 0}, Case{2000, 0.5, 0.4}}) {
        const std::vector<double> j = step_test_jacobian(c.n);
        const Eigen::Index rows = static_cast<Eigen::Index>(c.n);
        const Eigen::Map<const Eigen::MatrixXd> jm(j.data(), rows, 2);
        const Eigen::MatrixXd a = (jm.transpose() * jm).inverse();
        // Autocorrelations: rho_1 = phi1 / (1 - phi2), rho_l = phi1 rho_(l-1) + phi2 rho_(l-2).
        std::vector<double> rho(c.n + 1, 1.0);
        rho[1] = c.phi1 / (1 - c.phi2);
        for (std::size_t l = 2; l <= c.n; ++l) rho[l] = c.phi1 * rho[l - 1] + c.phi2 * rho[l - 2];
        Eigen::MatrixXd sigma(rows, rows);
        for (Eigen::Index x = 0; x < rows; ++x)
            for (Eigen::Index y = 0; y < rows; ++y) sigma(x, y) = rho[static_cast<std::size_t>(std::abs(x - y))];
        const Eigen::MatrixXd exact = a * jm.transpose() * sigma * jm * a;
        const std::vector<double> unscaled(a.data(), a.data() + 4);

        std::mt19937_64 random(7);
        std::normal_distribution<double> normal;
        const int records = 300;
        double mean[2] = {0, 0};
        for (int rec = 0; rec < records; ++rec) {
            // A run-in of 500 samples, then scaled to unit variance.
            const double innovation = std::sqrt(1 - c.phi1 * rho[1] - c.phi2 * rho[2]);
            double e1 = 0, e2 = 0;
            Eigen::VectorXd e(rows);
            for (Eigen::Index k = -500; k < rows; ++k) {
                const double now = c.phi1 * e1 + c.phi2 * e2 + innovation * normal(random);
                e2 = e1;
                e1 = now;
                if (k >= 0) e(k) = now;
            }
            const Eigen::VectorXd residual = e - jm * (a * (jm.transpose() * e));
            const RobustCovariance rc =
                robust_covariance(j, std::vector<double>(residual.data(), residual.data() + rows), 2, unscaled);
            mean[0] += rc.covariance[0] / records;
            mean[1] += rc.covariance[3] / records;
        }
        EXPECT_NEAR(mean[0] / exact(0, 0), 1.0, 0.15) << c.n << " " << c.phi1 << " " << c.phi2;
        EXPECT_NEAR(mean[1] / exact(1, 1), 1.0, 0.15) << c.n << " " << c.phi1 << " " << c.phi2;
    }
}


// The fit finds the prewhitening once and runs the residual tests on
// threads: the statistics and the robust covariance must be the bits of the
// one-thread calls that find it themselves.
TEST(SharedPrewhitening, ThreadsGiveTheBitsOfOneThread) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t n = 3000, p = 3;
    std::vector<double> u(n), y(n), r(n), j(n * p);
    double level = 0, colour = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k % 37 == 0) level = noise(rng) > 0 ? 1 : -1;
        u[k] = level;
        r[k] = colour = 0.6 * colour + noise(rng);
        y[k] = u[k] + r[k];
        for (std::size_t a = 0; a < p; ++a) j[a * n + k] = noise(rng) + (a == 0 ? u[k] : 0.0);
    }
    Eigen::Map<const Eigen::MatrixXd> jm(j.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(p));
    const Eigen::MatrixXd inverse = (jm.transpose() * jm).inverse();
    const std::vector<double> unscaled(inverse.data(), inverse.data() + p * p);
    const std::vector<double> phi = autoregression(r, kMaxPrewhiteningOrder);
    ASSERT_FALSE(phi.empty());
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    const RobustCovariance one = robust_covariance(j, r, 3, unscaled), given = robust_covariance(j, r, 3, unscaled, phi);
    EXPECT_TRUE(same(one.covariance, given.covariance));
    EXPECT_EQ(one.bandwidth, given.bandwidth);
    const FitStatistics alone = compute_statistics(u, y, r, 3, unscaled, j, 1);
    const CorrelationTest white = whiteness_test(r), independent = prewhitened_independence_test(r, u, 3, phi, j),
                          feedback = feedback_test(r, u, phi);
    for (const FitStatistics& s : {compute_statistics(u, y, r, 3, unscaled, j, 1, phi, 1),
                                   compute_statistics(u, y, r, 3, unscaled, j, 1, phi, 3), alone}) {
        const int threads = &s == &alone ? 0 : 1;
        EXPECT_TRUE(same(s.covariance, alone.covariance));
        const std::pair<const CorrelationTest*, const CorrelationTest*> tests[] = {
            {&s.autocorrelation, &white}, {&s.cross_correlation, &independent}, {&s.feedback, &feedback}};
        for (const auto& [got, want] : tests) {
            ASSERT_TRUE(got->statistic && want->statistic);
            EXPECT_EQ(std::memcmp(&*got->statistic, &*want->statistic, sizeof(double)), 0) << threads;
            EXPECT_EQ(got->p_value, want->p_value);
            EXPECT_EQ(got->max_abs, want->max_abs);
            EXPECT_EQ(got->reason, want->reason);
            EXPECT_EQ(got->prewhitening, want->prewhitening);
        }
    }
    // Not the same as without prewhitening: the filter reaches the tests.
    EXPECT_NE(compute_statistics(u, y, r, 3, unscaled, j, 1, {}, 3).cross_correlation.statistic,
              alone.cross_correlation.statistic);
}

}  // namespace
}  // namespace tf1::engine
