// The formulas read off the estimate: the analytic gradients against central
// differences, the cases without a first-order-plus-dead-time equivalent,
// the SIMC settings against a hand calculation (the input delay and its
// screen: delay_screen_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>

#include "io/dataset.h"
#include "options/fit_options.h"
#include "readings/derived.h"
#include "core/errors.h"
#include "readings/fopdt.h"
#include "readings/model_readings.h"
#include "numerics/dense.h"
#include "readings/pi_tuning.h"

namespace tf1::engine {
namespace {

using Function = std::function<double(const Coefficients&)>;

// Central difference in each of b0, b1, a1.
Gradient numeric_gradient(const Function& f, const Coefficients& c) {
    Gradient g{};
    for (int i = 0; i < 3; ++i) {
        const double h = 1e-7;
        Coefficients plus = c, minus = c;
        double* p = i == 0 ? &plus.b0 : i == 1 ? &plus.b1 : &plus.a1;
        double* m = i == 0 ? &minus.b0 : i == 1 ? &minus.b1 : &minus.a1;
        *p += h;
        *m -= h;
        g[static_cast<std::size_t>(i)] = (f(plus) - f(minus)) / (2 * h);
    }
    return g;
}

void expect_near(const Gradient& analytic, const Gradient& numeric) {
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(analytic[i], numeric[i], 1e-6 * (1 + std::abs(numeric[i]))) << "component " << i;
}

const Coefficients kPoints[] = {
    {0.5, 0.25, -0.8}, {0.1, 0.9, -0.3}, {-0.4, -0.2, -0.95}, {2.0, 0.05, -0.6}, {0.05, 1.5, -0.999}, {1e-3, 0.2, -0.5},
};

TEST(DerivedGradients, AgreeWithCentralDifferences) {
    const double ts = 0.7;
    for (const Coefficients& c : kPoints) {
        SCOPED_TRACE(testing::Message() << "b0 " << c.b0 << " b1 " << c.b1 << " a1 " << c.a1);
        expect_near(dc_gain_gradient(c), numeric_gradient([](const Coefficients& x) { return (x.b0 + x.b1) / (1 + x.a1); }, c));
        expect_near(time_constant_gradient(c, ts),
                    numeric_gradient([&](const Coefficients& x) { return -ts / std::log(-x.a1); }, c));
        expect_near(dead_time_gradient(c, ts), numeric_gradient([&](const Coefficients& x) { return dead_time(x, ts, 3); }, c));
        expect_near(pole_gradient(), numeric_gradient([](const Coefficients& x) { return -x.a1; }, c));
    }
}

TEST(DerivedGradients, PropagationUsesOnlyTheFormsParameters) {
    // Two-parameter covariance (b0, a1): the b1 entry of the gradient is ignored.
    const std::vector<double> cov = {4, 1, 1, 9};
    EXPECT_DOUBLE_EQ(*propagated_stderr(Form::two_parameter, {1, 100, 2}, cov), std::sqrt(4 + 2 * 2 + 4 * 9));
    const std::vector<double> cov3 = {4, 0, 1, 0, 1, 0, 1, 0, 9};
    EXPECT_DOUBLE_EQ(*propagated_stderr(Form::three_parameter, {1, 3, 2}, cov3), std::sqrt(4 + 9 + 4 + 36));
    EXPECT_FALSE(propagated_stderr(Form::three_parameter, {1, 3, 2}, {}));
}

TEST(Fopdt, ExactSampledModelGivesBackTheProcess) {
    // K = 2, tau = 3 s, theta = 2.4 s at Ts = 1 s: D = 3, eps = 0.4 s.
    const double K = 2, tau = 3, ts = 1, eps = 0.4;
    const double a = std::exp(-ts / tau), c = std::exp(-(ts - eps) / tau);
    const std::vector<double> params = {K * (1 - c), K * (c - a), -a};
    const FopdtEquivalent e = fopdt_equivalent(Form::three_parameter, params, {}, ts, 3, 2.0);
    ASSERT_TRUE(e.model) << e.reason;
    EXPECT_NEAR(*e.model->gain.value, K, 1e-12);
    EXPECT_NEAR(*e.model->time_constant.value, tau, 1e-12);
    EXPECT_NEAR(*e.model->dead_time.value, 2.4, 1e-12);
    EXPECT_FALSE(e.model->dead_time.sd);  // no covariance given
}

TEST(Fopdt, WholeSampleDeadTimesAtTheEndsOfTheHoldInterval) {
    // b1 = 0 (c = a): theta = (D - 1) Ts; b0 = 0 (c = 1): theta = D Ts.
    const FopdtEquivalent low = fopdt_equivalent(Form::two_parameter, {0.4, -0.6}, {}, 2.0, 4, 2.0);
    const FopdtEquivalent high = fopdt_equivalent(Form::three_parameter, {0.0, 0.4, -0.6}, {}, 2.0, 4, 2.0);
    ASSERT_TRUE(low.model && high.model);
    EXPECT_EQ(*low.model->dead_time.value, 6.0);
    EXPECT_EQ(*high.model->dead_time.value, 8.0);
    EXPECT_EQ(*fopdt_equivalent(Form::two_parameter, {0.4, -0.6}, {}, 2.0, 1, 2.0).model->dead_time.value, 0.0);
}

TEST(Fopdt, CoefficientAgainstTheGainWithinItsNoiseIsReadAtTheEnd) {
    // b1 = -0.01 against a positive gain: within t sd = 2 * 0.02 of 0 it is
    // read as c = a (theta = (D - 1) Ts); with sd 0.001 it is refused.
    const std::vector<double> params = {0.5, -0.01, -0.8};
    const std::vector<double> noisy = {1e-4, 0, 0, 0, 4e-4, 0, 0, 0, 1e-4};
    const std::vector<double> sharp = {1e-4, 0, 0, 0, 1e-6, 0, 0, 0, 1e-4};
    const FopdtEquivalent read = fopdt_equivalent(Form::three_parameter, params, noisy, 1.0, 3, 2.0);
    ASSERT_TRUE(read.model) << read.reason;
    EXPECT_EQ(*read.model->dead_time.value, 2.0);
    EXPECT_NE(read.note.find("within its 95% interval"), std::string::npos);
    EXPECT_FALSE(fopdt_equivalent(Form::three_parameter, params, sharp, 1.0, 3, 2.0).model);
    // No delay, b0 = +0.01 within its noise: read as c = 1, theta = 0, not negative.
    const FopdtEquivalent now = fopdt_equivalent(Form::three_parameter, {0.01, 0.5, -0.8}, noisy, 1.0, 0, 2.0);
    ASSERT_TRUE(now.model) << now.reason;
    EXPECT_EQ(*now.model->dead_time.value, 0.0);
    const std::vector<double> sharp_b0 = {1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1e-4};
    EXPECT_FALSE(fopdt_equivalent(Form::three_parameter, {0.01, 0.5, -0.8}, sharp_b0, 1.0, 0, 2.0).model);
    // b0 against the gain: read as c = 1, theta = D Ts.
    const FopdtEquivalent late = fopdt_equivalent(Form::three_parameter, {-0.01, 0.5, -0.8}, noisy, 1.0, 3, 2.0);
    ASSERT_TRUE(late.model);
    EXPECT_EQ(*late.model->dead_time.value, 3.0);
}

// Which coefficient is within its noise is judged with the advised
// covariance: coloured residuals make the robust standard deviations wider,
// and a b1 within them reads as c = a where the classical ones refuse it.
TEST(Fopdt, JudgesWithTheAdvisedCovariance) {
    const std::vector<double> params = {0.5, -0.01, -0.8};
    const std::vector<double> classical = {1e-4, 0, 0, 0, 1e-6, 0, 0, 0, 1e-4};
    const std::vector<double> robust = {1e-4, 0, 0, 0, 4e-4, 0, 0, 0, 1e-4};
    const Covariances both(classical, robust);
    EXPECT_FALSE(fopdt_equivalent(Form::three_parameter, params, both, 1.0, 3, 2.0, 0, false).model);
    const FopdtEquivalent read = fopdt_equivalent(Form::three_parameter, params, both, 1.0, 3, 2.0, 0, true);
    ASSERT_TRUE(read.model) << read.reason;
    EXPECT_EQ(*read.model->dead_time.value, 2.0);
    EXPECT_NE(read.note.find("within its robust 95% interval"), std::string::npos) << read.note;
    // Without a robust covariance the classical one judges, and says so.
    const FopdtEquivalent refused =
        fopdt_equivalent(Form::three_parameter, params, Covariances(classical), 1.0, 3, 2.0, 0, true);
    ASSERT_FALSE(refused.model);
    EXPECT_NE(refused.reason.find("beyond its 95% interval"), std::string::npos) << refused.reason;
}

// theta pinned at D Ts (b0 against the gain within its noise) is flagged;
// a theta inside the hold interval is not.
TEST(Fopdt, SaysWhenTheDeadTimeIsPinnedAtTheDelay) {
    const std::vector<double> noisy = {1e-4, 0, 0, 0, 4e-4, 0, 0, 0, 1e-4};
    const FopdtEquivalent late = fopdt_equivalent(Form::three_parameter, {-0.01, 0.5, -0.8}, noisy, 1.0, 3, 2.0);
    ASSERT_TRUE(late.model);
    EXPECT_TRUE(late.model->dead_time_pinned);
    EXPECT_NE(late.note.find("pinned at D Ts"), std::string::npos) << late.note;
    const FopdtEquivalent inside = fopdt_equivalent(Form::three_parameter, {0.2, 0.3, -0.8}, noisy, 1.0, 3, 2.0);
    ASSERT_TRUE(inside.model);
    EXPECT_FALSE(inside.model->dead_time_pinned);
}

TEST(Fopdt, TheDeadTimesADelayRepresents) {
    struct Case {
        Form form;
        std::size_t delay;
        double shift;
        Interval range;
    };
    for (const Case& c : {Case{Form::three_parameter, 6, 0, {5, 6}}, Case{Form::three_parameter, 0, 0, {0, 0}},
                          Case{Form::three_parameter, 3, 1.5, {3.5, 4.5}}, Case{Form::two_parameter, 6, 0, {5, 5}},
                          Case{Form::two_parameter, 0, 0, {0, 0}}}) {
        const Interval r = dead_time_range(c.form, 1.0, c.delay, c.shift);
        EXPECT_EQ(r[0], c.range[0]) << c.delay;
        EXPECT_EQ(r[1], c.range[1]) << c.delay;
    }
}

// theta's intervals: cut to [(D - 1) Ts, D Ts] and widened to the dead
// times of the other delays the data cannot reject.
TEST(Fopdt, TheDeadTimeIntervalStaysWithinWhatTheDelaysRepresent) {
    const std::vector<double> noisy = {1e-4, 0, 0, 0, 4e-4, 0, 0, 0, 1e-4};
    ReadingConditions at;
    at.sample_time = 1.0;
    at.delay = 3;
    at.t_quantile = 2.0;
    const std::vector<double> params = {-0.01, 0.5, -0.8};  // pinned at 3 s, sd wide
    const ModelReadings alone = read_model(Form::three_parameter, params, Covariances(noisy, noisy), at);
    ASSERT_TRUE(alone.fopdt && alone.fopdt->model);
    const Fopdt& f = *alone.fopdt->model;
    ASSERT_TRUE(f.dead_time.interval && f.dead_time.robust_interval);
    EXPECT_TRUE(f.dead_time_interval_cut);
    EXPECT_GE((*f.dead_time.interval)[0], 2.0);
    EXPECT_EQ((*f.dead_time.interval)[1], 3.0);
    EXPECT_EQ((*f.dead_time.robust_interval)[1], 3.0);
    at.plausible_dead_times = {{4, 3.6}};
    const ModelReadings wider = read_model(Form::three_parameter, params, Covariances(noisy, noisy), at);
    const Fopdt& w = *wider.fopdt->model;
    EXPECT_EQ((*w.dead_time.interval)[1], 3.6);
    EXPECT_EQ((*w.dead_time.robust_interval)[1], 3.6);
    EXPECT_EQ((*w.dead_time.interval)[0], (*f.dead_time.interval)[0]);
    EXPECT_EQ(w.dead_time_widened_for, std::vector<std::size_t>{4});
}

// A decimated record: the coarse model's dead time is negative, but the
// process's, with the filter's shift added, is not; it is judged with it.
TEST(Fopdt, JudgesTheDeadTimeWithTheDecimationShift) {
    const std::vector<double> params = {0.01, 0.5, -0.8};
    const std::vector<double> sharp_b0 = {1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1e-4};
    const double coarse = dead_time(coefficients_of(Form::three_parameter, params), 4.0, 0);
    ASSERT_LT(coarse, 0);
    EXPECT_FALSE(fopdt_equivalent(Form::three_parameter, params, sharp_b0, 4.0, 0, 2.0).model);
    const FopdtEquivalent shifted = fopdt_equivalent(Form::three_parameter, params, sharp_b0, 4.0, 0, 2.0, -coarse + 0.5);
    ASSERT_TRUE(shifted.model) << shifted.reason;
    EXPECT_DOUBLE_EQ(*shifted.model->dead_time.value, 0.5);
}

struct NoEquivalent {
    const char* name;
    std::vector<double> params;
    std::size_t delay;
    const char* says;  // part of the reason
};

class FopdtRefuses : public testing::TestWithParam<NoEquivalent> {};

TEST_P(FopdtRefuses, NamesTheConditionThatFails) {
    const NoEquivalent& c = GetParam();
    const FopdtEquivalent e = fopdt_equivalent(Form::three_parameter, c.params, {}, 1.0, c.delay, 2.0);
    EXPECT_FALSE(e.model);
    EXPECT_NE(e.reason.find(c.says), std::string::npos) << e.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FopdtRefuses,
    testing::Values(NoEquivalent{"Unstable", {0.5, 0.1, -1.05}, 2, "not stable"},
                    NoEquivalent{"Integrator", {0.5, 0.1, -1.0}, 2, "not stable"},
                    NoEquivalent{"Oscillating", {0.5, 0.1, 0.4}, 2, "oscillates"},
                    NoEquivalent{"NoDynamics", {0.5, 0.1, 0.0}, 2, "no dynamics"},
                    NoEquivalent{"ZeroGain", {0.5, -0.5, -0.5}, 2, "DC gain is 0"},
                    NoEquivalent{"B1AgainstTheGain", {0.5, -0.1, -0.8}, 2, "outside [a, 1]"},
                    NoEquivalent{"B0AgainstTheGain", {-0.1, 0.5, -0.8}, 2, "outside [a, 1]"},
                    NoEquivalent{"NegativeDeadTimeWithoutDelay", {0.3, 0.1, -0.8}, 0, "sampling alignment"}),
    [](const testing::TestParamInfo<NoEquivalent>& i) { return std::string(i.param.name); });

TEST(SimcPi, MatchesAHandCalculation) {
    // K = 2, tau = 10 s, theta = 3 s at Ts = 1 s: theta_e = 3.5.  Default tau_c = 3.5:
    // Kc = 10 / (2 * 7) = 0.714..., Ti = min(10, 28) = 10.  tau_c = 2: Kc = 10 / (2 * 5.5), Ti = min(10, 22) = 10.
    // tau = 30 s, tau_c = 4: Kc = 30 / (2 * 7.5) = 2, Ti = min(30, 30) = 30.
    const PiTuning tight = simc_pi(2, 10, 3, 1.0, std::nullopt);
    ASSERT_TRUE(tight.settings);
    EXPECT_TRUE(tight.settings->tau_c_default);
    EXPECT_DOUBLE_EQ(tight.settings->effective_dead_time, 3.5);
    EXPECT_DOUBLE_EQ(tight.settings->tau_c, 3.5);
    EXPECT_DOUBLE_EQ(tight.settings->kc, 10.0 / 14.0);
    EXPECT_DOUBLE_EQ(tight.settings->ti, 10);
    EXPECT_TRUE(tight.settings->check.pass);
    const PiTuning given = simc_pi(2, 10, 3, 1.0, 2.0);
    ASSERT_TRUE(given.settings);
    EXPECT_DOUBLE_EQ(given.settings->kc, 10.0 / 11.0);
    EXPECT_FALSE(given.settings->tau_c_default);
    const PiTuning slow = simc_pi(2, 30, 3, 1.0, 4.0);
    ASSERT_TRUE(slow.settings);
    EXPECT_DOUBLE_EQ(slow.settings->kc, 2);
    EXPECT_DOUBLE_EQ(slow.settings->ti, 30);
}

// Below one sample of dead time the rule's tight tau_c would ask for a loop
// faster than its controller: tau_c is held at Ts.
TEST(SimcPi, AtZeroDeadTimeTauCIsOneSample) {
    // theta = 0, Ts = 1: theta_e = 0.5, tau_c = 1, Kc = 10 / (2 * 1.5), Ti = min(10, 6).
    const PiTuning floor = simc_pi(2, 10, 0, 1.0, std::nullopt);
    ASSERT_TRUE(floor.settings);
    EXPECT_DOUBLE_EQ(floor.settings->tau_c, 1);
    EXPECT_DOUBLE_EQ(floor.settings->kc, 10.0 / 3.0);
    EXPECT_DOUBLE_EQ(floor.settings->ti, 6);
    EXPECT_EQ(floor.settings->tau_c_per_dead_time, 0);
    const PiTuning given = simc_pi(2, 10, 0, 1.0, 2.0);
    ASSERT_TRUE(given.settings);
    EXPECT_DOUBLE_EQ(given.settings->kc, 2);
    EXPECT_DOUBLE_EQ(given.settings->ti, 10);
    EXPECT_FALSE(simc_pi(2, 10, 0, 1.0, -0.5).settings);  // tau_c + theta_e = 0
}

// A given tau_c whose loop is unstable is not advice: it is kept as
// rejected, with its check, and the reason says why.
TEST(SimcPi, ASettingThatFailsItsLoopCheckIsRejected) {
    const PiTuning fast = simc_pi(2, 20, 0, 1.0, 0.01);  // Kc = 20 / (2 * 0.51): far too high at Ts = 1
    EXPECT_FALSE(fast.settings);
    ASSERT_TRUE(fast.rejected);
    EXPECT_FALSE(fast.rejected->check.stable);
    EXPECT_NE(fast.reason.find("unstable"), std::string::npos);
    EXPECT_NE(fast.reason.find("--tau-c"), std::string::npos);
}

// The PI settings' standard deviations: with the covariance s^2 I the
// propagated sd is s |gradient|, against central differences of the
// settings through K, tau and theta; the robust covariance 4 s^2 I doubles it.
TEST(SimcPi, SpreadsAgreeWithCentralDifferencesOfTheSettings) {
    const double ts = 0.7, s = 1e-6;
    const std::vector<double> classical = {s * s, 0, 0, 0, s * s, 0, 0, 0, s * s};
    const std::vector<double> robust = {4 * s * s, 0, 0, 0, 4 * s * s, 0, 0, 0, 4 * s * s};
    const Coefficients points[] = {{0.2, 0.3, -0.8}, {0.05, 0.9, -0.6}, {0.4, 0.1, -0.95}, {0.05, 0.9, -0.99}};
    for (const Coefficients& c : points)
        for (const std::optional<double> tau_c : {std::optional<double>{}, std::optional<double>{1.5}, std::optional<double>{40.0}}) {
            SCOPED_TRACE(testing::Message() << "a1 " << c.a1 << " tau_c " << tau_c.value_or(-1));
            const FopdtEquivalent e =
                fopdt_equivalent(Form::three_parameter, {c.b0, c.b1, c.a1}, Covariances(classical, robust), ts, 3, 2.0);
            ASSERT_TRUE(e.model);
            const Fopdt& f = *e.model;
            PiSettings p = *simc_pi(*f.gain.value, *f.time_constant.value, *f.dead_time.value, ts, tau_c).settings;
            propagate_spreads(p, f, Form::three_parameter, Covariances(classical, robust));
            auto setting = [&](auto pick) {
                return [=](const Coefficients& x) {
                    const double k = (x.b0 + x.b1) / (1 + x.a1), tau = -ts / std::log(-x.a1);
                    return pick(*simc_pi(k, tau, dead_time(x, ts, 3), ts, tau_c).settings);
                };
            };
            const std::pair<const Spread*, Function> cases[] = {
                {&p.kc_spread, setting([](const PiSettings& q) { return q.kc; })},
                {&p.ti_spread, setting([](const PiSettings& q) { return q.ti; })},
                {&p.tau_c_spread, setting([](const PiSettings& q) { return q.tau_c; })}};
            for (const auto& [spread, function] : cases) {
                const Gradient g = numeric_gradient(function, c);
                const double expected = s * std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                ASSERT_TRUE(spread->sd && spread->robust_sd);
                EXPECT_NEAR(*spread->sd, expected, 1e-5 * expected + 1e-18);
                EXPECT_DOUBLE_EQ(*spread->robust_sd, 2 * *spread->sd);
            }
        }
}

// Times in seconds scale with Ts, to the range of doubles: Ti's spread grows
// with Ts, Kc's does not (tau_c = theta scales with it).
TEST(SimcPi, SpreadsScaleWithTheSampleTime) {
    const std::vector<double> params = {0.2, 0.3, -0.8}, cov = {1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1e-6};
    auto settings = [&](double ts) {
        const Fopdt f = *fopdt_equivalent(Form::three_parameter, params, Covariances(cov), ts, 3, 2.0).model;
        PiSettings p = *simc_pi(*f.gain.value, *f.time_constant.value, *f.dead_time.value, ts, std::nullopt).settings;
        propagate_spreads(p, f, Form::three_parameter, Covariances(cov));
        return p;
    };
    const PiSettings one = settings(1.0), huge = settings(0x1p1000);
    EXPECT_EQ(*huge.ti_spread.sd, std::ldexp(*one.ti_spread.sd, 1000));
    EXPECT_EQ(*huge.tau_c_spread.sd, std::ldexp(*one.tau_c_spread.sd, 1000));
    EXPECT_EQ(*huge.kc_spread.sd, *one.kc_spread.sd);
    EXPECT_FALSE(huge.kc_spread.robust_sd);  // no robust covariance given
}

// Everything read off an estimate whose gain is 2^k times another's, with
// the covariances held in the fit's units (Covariances::exponents): each
// standard deviation is the other's times 2^k to the power of its unit, bit
// for bit, also where the covariance in the data's units (2^2k) or a
// gradient (d Kc / d b0, 2^-2k; the dead time's s^2, 2^2k) is beyond doubles.
TEST(ModelReadings, EveryStandardDeviationScalesWithTheGainsPowerOfTwo) {
    const std::vector<double> classical = {2e-8, -2e-8, -1e-9, -2e-8, 2.1e-8, 2e-9, -1e-9, 2e-9, 1.3e-9};
    std::vector<double> robust = classical;
    for (double& x : robust) x *= 1.5;
    ReadingConditions at;
    at.sample_time = 4;
    at.delay = 5;
    at.t_quantile = 1.96;
    auto read = [&](int k) {
        return read_model(Form::three_parameter, {std::ldexp(0.0228, k), std::ldexp(0.00755, k), -0.9642},
                          Covariances(classical, robust, {k, k, 0}), at);
    };
    const ModelReadings one = read(0);
    ASSERT_TRUE(one.fopdt && one.fopdt->model && one.pi && one.pi->settings);
    for (const int k : {600, -600, 1000, -1000}) {
        SCOPED_TRACE(k);
        const ModelReadings m = read(k);
        ASSERT_TRUE(m.fopdt && m.fopdt->model && m.pi && m.pi->settings);
        const Fopdt &f = *m.fopdt->model, &f1 = *one.fopdt->model;
        const PiSettings &p = *m.pi->settings, &p1 = *one.pi->settings;
        // (reading, reading at 2^0, power of 2^k of its unit)
        const std::tuple<std::optional<double>, std::optional<double>, int> cases[] = {
            {m.derived.pole.sd, one.derived.pole.sd, 0},
            {m.derived.pole.robust_sd, one.derived.pole.robust_sd, 0},
            {m.derived.dc_gain.sd, one.derived.dc_gain.sd, 1},
            {m.derived.dc_gain.robust_sd, one.derived.dc_gain.robust_sd, 1},
            {m.derived.time_constant->sd, one.derived.time_constant->sd, 0},
            {f.gain.sd, f1.gain.sd, 1},
            {f.time_constant.robust_sd, f1.time_constant.robust_sd, 0},
            {f.dead_time.sd, f1.dead_time.sd, 0},
            {f.dead_time.robust_sd, f1.dead_time.robust_sd, 0},
            {p.kc, p1.kc, -1},
            {p.kc_spread.sd, p1.kc_spread.sd, -1},
            {p.kc_spread.robust_sd, p1.kc_spread.robust_sd, -1},
            {p.ti_spread.sd, p1.ti_spread.sd, 0},
            {p.tau_c_spread.sd, p1.tau_c_spread.sd, 0},
        };
        for (const auto& [value, base, unit] : cases) {
            ASSERT_TRUE(value && base);
            EXPECT_EQ(*value, std::ldexp(*base, unit * k)) << "unit " << unit;
        }
    }
}

// Schur-Cohn against roots placed by hand: z^m + c_1 z^(m-1) + ... + c_m.
TEST(LoopCheck, SchurCohnAgreesWithTheRoots) {
    struct Case {
        std::vector<double> c;
        bool stable;
    };
    const Case cases[] = {
        {{0.4, -0.45}, true},           // (z - 0.5)(z + 0.9)
        {{-1.3, 0.22}, false},          // (z - 1.1)(z - 0.2)
        {{0, 1.01}, false},             // z^2 + 1.01: |z| = 1.005
        {{0, 0.98}, true},              // z^2 + 0.98
        {{-0.5, 0, 0, 0, 0.01}, true},  // roots near 0.5 and inside
        {{-2.5, 2.0, -0.5}, false},     // (z - 1)(z - 1)(z - 0.5): on the circle
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "c1 " << k.c[0] << " c2 " << k.c[1]);
        EXPECT_EQ(schur_stable(k.c), k.stable);
        const std::optional<double> largest = largest_root_modulus(k.c);
        ASSERT_TRUE(largest);
        EXPECT_EQ(*largest < 1 - 1e-9, k.stable);
    }
}

// The loop check of a PI against a plant with a known answer: a gain
// delayed by one sample (tau -> 0: a = c = 0), G = K z^-1, with Ts/Ti = r:
// the characteristic polynomial z^2 + (K Kc (1 + r) - 1) z - K Kc, and L
// crosses the negative real axis at w = pi, where L = -K Kc (2 + r) / 2.
TEST(LoopCheck, MarginsOfAGainDelayedOneSample) {
    const double r = 0.5;
    for (const double kc : {0.1, 0.3, 0.5, 0.7}) {
        SCOPED_TRACE(kc);
        const LoopCheck c = check_pi_loop(1.0, 1e-6, 0.0, 1.0, kc, 1 / r);
        const double b = kc * (1 + r) - 1, disc = b * b + 4 * kc;  // real roots
        const double largest = std::max(std::abs((-b + std::sqrt(disc)) / 2), std::abs((-b - std::sqrt(disc)) / 2));
        EXPECT_EQ(c.stable, largest < 1);
        ASSERT_TRUE(c.largest_root);
        EXPECT_NEAR(*c.largest_root, largest, 1e-9);
        ASSERT_TRUE(c.gain_margin);
        EXPECT_NEAR(*c.gain_margin, 2 / (kc * (2 + r)), 1e-6);
        EXPECT_GE(c.ms, 1 / std::abs(1 - kc * (2 + r) / 2) - 1e-9);
        EXPECT_EQ(c.pass, c.stable && c.ms <= kMaxSensitivity);
    }
}

}  // namespace
}  // namespace tf1::engine
