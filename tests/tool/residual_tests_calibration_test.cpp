// Size and power of the residual tests over seeded fits through the engine
// and the real plug-in: on data from the true model plus white noise each
// test fails about 1% of the time (its stated level); on data from a
// second-order system, which the first-order model cannot describe, it
// nearly always fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "fit/fit_job.h"
#include "fit/simulate.h"

using namespace tf1::engine;

namespace {

constexpr std::size_t kN = 400;
constexpr double kNoise = 0.1;

struct Tally {
    int fits = 0, not_computed = 0, failed = 0, below_10_percent = 0;
    void add(const CorrelationTest& t) {
        ++fits;
        if (!t.pass) ++not_computed;
        else if (!*t.pass) ++failed;
        if (t.p_value && *t.p_value < 0.1) ++below_10_percent;
    }
    double rate() const { return static_cast<double>(failed) / fits; }
    double rate_below_10_percent() const { return static_cast<double>(below_10_percent) / fits; }
};

struct Tallies {
    Tally whiteness, independence, feedback;
};

const Plugin& plugin() {
    static const Plugin p(TF1_PLUGIN_PATH);
    return p;
}

// Output of (q^-1 + 0.5 q^-2) / (1 - 1.5 q^-1 + 0.7 q^-2): a resonant pair of
// poles, 0.75 +- 0.37i, that no first-order model follows.
std::vector<double> second_order_output(const std::vector<double>& u) {
    std::vector<double> y(u.size(), 0.0);
    for (std::size_t k = 2; k < u.size(); ++k) y[k] = 1.5 * y[k - 1] - 0.7 * y[k - 2] + u[k - 1] + 0.5 * u[k - 2];
    return y;
}

// AR(1) noise e_k = ar e_(k-1) + w_k of standard deviation sd, from rest
// in its stationary state (Box-Muller on a fixed generator: the same on
// every platform).
std::vector<double> ar_noise(std::size_t n, double ar, double sd, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    auto uniform = [&] { return (static_cast<double>(random() >> 11) + 0.5) * 0x1p-53; };
    std::vector<double> e(n);
    const double innovation = sd * std::sqrt(1 - ar * ar);
    double last = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double w = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
        last = k == 0 ? sd * w : ar * last + innovation * w;
        e[k] = last;
    }
    return e;
}

// Fits `seeds` data sets; second_order: the output comes from the system
// above instead of the model (0.5 + 0.25 q^-1) / (1 - 0.8 q^-1); ar: the
// noise is AR(1) with this coefficient instead of white.
Tallies calibrate(InputSignal input, int seeds, bool second_order, double ar = 0) {
    Tallies t;
    for (int seed = 1; seed <= seeds; ++seed) {
        SimulationPlan plan;
        plan.params = second_order ? std::vector<double>{0, 0, 0} : std::vector<double>{0.5, 0.25, -0.8};
        plan.n = kN;
        plan.input = input;
        plan.noise = ar == 0 ? kNoise : 0;
        plan.seed = static_cast<std::uint64_t>(seed);
        std::vector<double> u, y;
        simulate(plugin(), plan, u, y);  // with zero parameters, y is the noise alone
        if (second_order) {
            const std::vector<double> clean = second_order_output(u);
            for (std::size_t k = 0; k < kN; ++k) y[k] += clean[k];
        }
        if (ar != 0) {
            // A generator of its own: the white input draws from the seed's.
            const std::vector<double> e = ar_noise(kN, ar, kNoise, 0x9e3779b97f4a7c15u ^ static_cast<std::uint64_t>(seed));
            for (std::size_t k = 0; k < kN; ++k) y[k] += e[k];
        }
        const FitReport r = run_fit(plugin(), data_set_from_series("seed " + std::to_string(seed), u, y, "u", "y",
                                                                   Centering::none), FitOptions{});
        t.whiteness.add(r.stats.autocorrelation);
        t.independence.add(r.stats.cross_correlation);
        t.feedback.add(r.stats.feedback);
    }
    return t;
}

void print(const char* what, const Tally& t) {
    std::printf("%-40s %4d fits: %3d fail (%.1f%%), %.1f%% with p < 0.1, %d not computed\n", what, t.fits, t.failed,
                100 * t.rate(), 100 * t.rate_below_10_percent(), t.not_computed);
}

// 500 fits per input.  At a true level of 1% the failures are binomial
// (500, 0.01): mean 5, standard deviation 2.2; the band [0, 15] (3%) is
// exceeded with probability below 1e-4.  The share of p-values below 0.1 is
// held to [5%, 15%] (true 10%: standard deviation 1.3%), which catches a
// statistic measured against the wrong number of degrees of freedom.
TEST(ResidualTestsCalibration, CorrectModelFailsAtTheStatedLevel) {
    for (const InputSignal input : {InputSignal::prbs, InputSignal::white}) {
        const Tallies t = calibrate(input, 500, false);
        const char* name = input == InputSignal::prbs ? "PRBS input" : "white input";
        std::printf("%s\n", name);
        print("  whiteness (Ljung-Box)", t.whiteness);
        print("  independence from past inputs", t.independence);
        print("  no feedback", t.feedback);
        for (const Tally* tally : {&t.whiteness, &t.independence, &t.feedback}) {
            EXPECT_EQ(tally->not_computed, 0) << name;
            EXPECT_LE(tally->rate(), 0.03) << name;
            EXPECT_GE(tally->rate_below_10_percent(), 0.05) << name;
            EXPECT_LE(tally->rate_below_10_percent(), 0.15) << name;
        }
    }
}

// Coloured noise, AR(1) 0.8, on a correct model: the whiteness test's job is
// to fail; the independence test, on both series prewhitened by the
// residuals' autoregression and the filtered residuals regressed on the
// filtered Jacobian, keeps its level (prewhitened alone, it fails 3-4 % of
// these fits with p < 0.1 in a fifth).
TEST(ResidualTestsCalibration, IndependenceKeepsItsLevelUnderColouredNoise) {
    for (const InputSignal input : {InputSignal::prbs, InputSignal::white}) {
        const Tallies t = calibrate(input, 500, false, 0.8);
        const char* name = input == InputSignal::prbs ? "PRBS input, AR(1) 0.8 noise" : "white input, AR(1) 0.8 noise";
        std::printf("%s\n", name);
        print("  whiteness (Ljung-Box)", t.whiteness);
        print("  independence from past inputs", t.independence);
        EXPECT_GE(t.whiteness.rate(), 0.95) << name;
        EXPECT_EQ(t.independence.not_computed, 0) << name;
        print("  no feedback", t.feedback);
        for (const Tally* tally : {&t.independence, &t.feedback}) {
            EXPECT_EQ(tally->not_computed, 0) << name;
            EXPECT_LE(tally->rate(), 0.03) << name;
            EXPECT_GE(tally->rate_below_10_percent(), 0.05) << name;
            EXPECT_LE(tally->rate_below_10_percent(), 0.15) << name;
        }
    }
}

// A slow input, the PRBS held for 8 samples as plant tests hold it, on a
// correct model with white noise: neighbouring lags of the input-residual
// cross-correlation move together, and the feedback test, measured against
// the input's autocorrelation, keeps its level (against the residuals' it
// failed about 10 % of such fits).
TEST(ResidualTestsCalibration, FeedbackKeepsItsLevelOnAHeldInput) {
    Tally feedback;
    for (int seed = 1; seed <= 300; ++seed) {
        SimulationPlan plan;
        plan.params = {0, 0, 0};
        plan.n = kN;
        plan.input = InputSignal::prbs;
        plan.seed = static_cast<std::uint64_t>(seed);
        std::vector<double> fast, unused;
        simulate(plugin(), plan, fast, unused);
        const std::vector<double> noise = ar_noise(kN, 0, kNoise, 0x9e3779b97f4a7c15u ^ static_cast<std::uint64_t>(seed));
        std::vector<double> u(kN), y(kN);
        double x = 0;
        for (std::size_t k = 0; k < kN; ++k) {
            u[k] = fast[k / 8 * 8];
            x = 0.8 * x + 0.5 * u[k] + (k > 0 ? 0.25 * u[k - 1] : 0);
            y[k] = x + noise[k];
        }
        FitOptions options;
        options.centering = Centering::none;
        options.delay.automatic = false;
        options.delay.samples = 0;
        const FitReport fit = run_fit(plugin(), data_set_from_series("seed " + std::to_string(seed), u, y, "u", "y",
                                                                     Centering::none), options);
        feedback.add(fit.stats.feedback);
    }
    print("PRBS held 8 samples: no feedback", feedback);
    EXPECT_EQ(feedback.not_computed, 0);
    // (Conservative here, about 5 % below p = 0.1: the fit leaves the
    // residuals orthogonal to the past inputs that the held input repeats.)
    EXPECT_LE(feedback.rate(), 0.03);
    EXPECT_LE(feedback.rate_below_10_percent(), 0.15);
}

// A record taken in closed loop: the model (0.5 + 0.25 q^-1)/(1 - 0.8 q^-1), one sample of delay,
// under a PI at the sample time, u_k = u_(k-1) + Kc ((e_k - e_(k-1)) + e_k / Ti),
// e = r - y with the PRBS as the setpoint r and the noisy y fed back.  The
// input answers the noise, and the feedback test sees it nearly always.
TEST(ResidualTestsCalibration, FeedbackInTheDataIsFound) {
    Tally feedback;
    for (int seed = 1; seed <= 200; ++seed) {
        SimulationPlan plan;
        plan.params = {0, 0, 0};
        plan.n = kN;
        plan.input = InputSignal::prbs;
        plan.seed = static_cast<std::uint64_t>(seed);
        std::vector<double> r, unused;
        simulate(plugin(), plan, r, unused);
        const std::vector<double> noise = ar_noise(kN, 0, 0.5, 0x9e3779b97f4a7c15u ^ static_cast<std::uint64_t>(seed));
        // x_k = 0.8 x_(k-1) + 0.5 u_(k-1) + 0.25 u_(k-2) (the model with one sample of delay), y = x + noise.
        std::vector<double> u(kN), x(kN), y(kN);
        const double kc = 0.4, ti = 4;
        double e_before = 0;
        for (std::size_t k = 0; k < kN; ++k) {
            x[k] = (k > 0 ? 0.8 * x[k - 1] + 0.5 * u[k - 1] : 0) + (k > 1 ? 0.25 * u[k - 2] : 0);
            y[k] = x[k] + noise[k];
            const double e = r[k] - y[k];
            u[k] = (k > 0 ? u[k - 1] : 0) + kc * ((e - e_before) + e / ti);
            e_before = e;
        }
        FitOptions options;
        options.delay.automatic = false;  // the loop's plant, delay 1, as it is
        options.centering = Centering::none;
        options.delay.samples = 1;
        const FitReport fit = run_fit(plugin(), data_set_from_series("seed " + std::to_string(seed), u, y, "u", "y",
                                                                     Centering::none), options);
        feedback.add(fit.stats.feedback);
    }
    print("closed loop: no feedback", feedback);
    EXPECT_GE(feedback.rate(), 0.9);
}

TEST(ResidualTestsCalibration, WrongStructureNearlyAlwaysFails) {
    for (const InputSignal input : {InputSignal::prbs, InputSignal::white}) {
        const Tallies t = calibrate(input, 200, true);
        const char* name = input == InputSignal::prbs ? "PRBS input, second-order system" : "white input, second-order system";
        std::printf("%s\n", name);
        print("  whiteness (Ljung-Box)", t.whiteness);
        print("  independence from past inputs", t.independence);
        EXPECT_GE(t.whiteness.rate(), 0.95) << name;
        EXPECT_GE(t.independence.rate(), 0.95) << name;
    }
}

}  // namespace
