// The integrating reading: exact on the held integrator's own coefficients,
// its spreads those of the delta method, its PI settings the integrating
// rule checked in a loop with the integrator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "readings/integrating.h"
#include "readings/loop_check.h"
#include "readings/model_readings.h"

namespace tf1::engine {
namespace {

// y_k = y_(k-1) + b0 u_(k-D) + b1 u_(k-D-1) of K_i e^(-theta s)/s at Ts.
std::vector<double> held_integrator(double ki, double theta, double ts, std::size_t& delay) {
    const double whole = std::floor(theta / ts), phi = theta - whole * ts;
    delay = static_cast<std::size_t>(whole) + 1;
    return {ki * (ts - phi), ki * phi, -1.0};
}

const Covariances kSmall({1e-8, 2e-9, 1e-9, 2e-9, 1e-8, 0, 1e-9, 0, 1e-8}, {2e-8, 0, 0, 0, 2e-8, 0, 0, 0, 2e-8});

TEST(Integrating, ReadsTheHeldIntegratorsSlopeAndDeadTimeExactly) {
    struct Case {
        double ki, theta, ts;
    };
    const Case cases[] = {{0.02, 3.4, 1.0}, {-5.0, 0.25, 0.1}, {1e-6, 12.0, 2.0}, {300.0, 0.0, 0.5}, {0.7, 7.99, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theta);
        std::size_t d = 0;
        const std::vector<double> x = held_integrator(c.ki, c.theta, c.ts, d);
        const IntegratingReading r = integrating_reading(Form::three_parameter, x, kSmall, c.ts, d, 1.96, 0, "test");
        ASSERT_TRUE(r.model) << r.reason;
        EXPECT_NEAR(*r.model->slope.value, c.ki, 1e-12 * std::abs(c.ki));
        EXPECT_NEAR(*r.model->dead_time.value, c.theta, 1e-12 * c.ts);
        EXPECT_FALSE(r.time_constant_reason.empty());
        ASSERT_TRUE(r.model->slope.interval);
        EXPECT_LE((*r.model->slope.interval)[0], c.ki);
        EXPECT_GE((*r.model->slope.interval)[1], c.ki);
    }
}

// The delta method against central differences of K_i = (b0 + b1)/Ts and
// theta = (D - 1) Ts + Ts b1/(b0 + b1): var = g^T C g.
TEST(Integrating, SpreadsAreTheDeltaMethodsOfBothCovariances) {
    const double ts = 0.5;
    const std::size_t d = 3;
    const std::vector<double> x = {0.3, 0.1, -0.999};
    const IntegratingReading r = integrating_reading(Form::three_parameter, x, kSmall, ts, d, 1.96, 0, "test");
    ASSERT_TRUE(r.model);
    auto theta = [&](double b0, double b1) { return (d - 1.0) * ts + ts * b1 / (b0 + b1); };
    const double h = 1e-6;
    const double g0 = (theta(x[0] + h, x[1]) - theta(x[0] - h, x[1])) / (2 * h);
    const double g1 = (theta(x[0], x[1] + h) - theta(x[0], x[1] - h)) / (2 * h);
    const std::vector<double>& c = kSmall.classical;
    EXPECT_NEAR(*r.model->dead_time.sd, std::sqrt(g0 * g0 * c[0] + 2 * g0 * g1 * c[1] + g1 * g1 * c[4]), 1e-9);
    EXPECT_NEAR(*r.model->dead_time.robust_sd, std::sqrt((g0 * g0 + g1 * g1) * 2e-8), 1e-9);
    EXPECT_NEAR(*r.model->slope.sd, std::sqrt(c[0] + 2 * c[1] + c[4]) / ts, 1e-12);

    // Kc = 1/(K_i (tau_c + theta_e)) with tau_c = theta_e: its spread by differences too.
    const PiTuning t = simc_integrating_pi(r, Form::three_parameter, x, kSmall, ts, std::nullopt);
    ASSERT_TRUE(t.settings) << t.reason;
    auto kc = [&](double b0, double b1) { return 1 / ((b0 + b1) / ts * 2 * (theta(b0, b1) + ts / 2)); };
    const double k0 = (kc(x[0] + h, x[1]) - kc(x[0] - h, x[1])) / (2 * h);
    const double k1 = (kc(x[0], x[1] + h) - kc(x[0], x[1] - h)) / (2 * h);
    EXPECT_NEAR(t.settings->kc, kc(x[0], x[1]), 1e-12 * t.settings->kc);
    EXPECT_NEAR(*t.settings->kc_spread.sd, std::sqrt(k0 * k0 * c[0] + 2 * k0 * k1 * c[1] + k1 * k1 * c[4]),
                1e-6 * *t.settings->kc_spread.sd);
    EXPECT_NEAR(*t.settings->ti_spread.sd, 4 * 2 * *r.model->dead_time.sd, 1e-12);
}

TEST(Integrating, CoefficientsAgainstTheSlopeAreReadOrRefused) {
    struct Case {
        Form form;
        std::vector<double> x;
        std::size_t delay;
        bool model;
        double theta;  // when there is one, Ts = 1
    };
    const Case cases[] = {
        {Form::three_parameter, {-0.00005, 0.02, -1.0}, 2, true, 2.0},  // b0 within its noise: read as 0
        {Form::three_parameter, {0.02, -0.00005, -1.0}, 2, true, 1.0},  // b1 within its noise: read as 0
        {Form::three_parameter, {-0.01, 0.03, -1.0}, 2, false, 0},      // b0 beyond its noise
        {Form::three_parameter, {0.0, 0.0, -1.0}, 2, false, 0},         // no slope
        {Form::three_parameter, {0.02, 0.0, -1.0}, 0, false, 0},        // answers within its sample
        {Form::two_parameter, {0.02, -1.0}, 3, true, 2.0},              // theta fixed by the delay
    };
    const Covariances two({1e-8, 0, 0, 1e-8}, {1e-8, 0, 0, 1e-8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x[0]);
        const IntegratingReading r =
            integrating_reading(c.form, c.x, c.form == Form::two_parameter ? two : kSmall, 1.0, c.delay, 1.96, 0, "t");
        ASSERT_EQ(r.model.has_value(), c.model) << r.reason;
        if (!c.model) {
            EXPECT_FALSE(r.reason.empty());
            continue;
        }
        EXPECT_NEAR(*r.model->dead_time.value, c.theta, 1e-12);
        EXPECT_EQ(r.model->dead_time_fixed, c.form == Form::two_parameter);
    }
}

// The integrator's loop is the limit of the lag's as tau grows with K/tau = K_i held.
TEST(Integrating, LoopCheckIsTheLimitOfTheLagsLoop) {
    for (const double theta : {0.0, 0.3, 2.5, 7.0}) {
        SCOPED_TRACE(theta);
        const double ki = 0.05, ts = 1, sum = std::max(theta + 0.5, ts) + theta + 0.5, kc = 1 / (ki * sum), ti = 4 * sum;
        const LoopCheck i = check_integrating_pi_loop(ki, theta, ts, kc, ti);
        const LoopCheck l = check_pi_loop(ki * 1e6, 1e6, theta, ts, kc, ti);
        EXPECT_EQ(i.stable, l.stable);
        EXPECT_NEAR(i.ms, l.ms, 1e-3);
        ASSERT_TRUE(i.gain_margin && l.gain_margin);
        EXPECT_NEAR(*i.gain_margin, *l.gain_margin, 1e-3);
        EXPECT_TRUE(i.pass) << i.reason;
        // Twice the gain is past the margin or close to it; ten times is unstable.
        EXPECT_FALSE(check_integrating_pi_loop(ki, theta, ts, 10 * kc, ti).stable);
    }
}

TEST(Integrating, ReadWhereThePolesIntervalHoldsOneOrWhenAsked) {
    struct Case {
        double a1;
        bool asked, integrating;
    };
    const Case cases[] = {{-1.0, false, true}, {-0.99995, false, true}, {-0.9, false, false}, {-0.9, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a1);
        ReadingConditions at;
        at.sample_time = 1.0;
        at.delay = 2;
        at.t_quantile = 1.96;
        at.integrating = c.asked;
        const ModelReadings m = read_model(Form::three_parameter, {0.01, 0.01, c.a1}, kSmall, at);
        ASSERT_EQ(m.integrating.has_value(), c.integrating);
        ASSERT_TRUE(m.fopdt && m.pi);
        if (!c.integrating) {
            EXPECT_TRUE(m.fopdt->model);
            continue;
        }
        EXPECT_FALSE(m.fopdt->model);  // its tau meaningless: withheld with the reason
        EXPECT_NE(m.fopdt->reason.find("integrating"), std::string::npos);
        ASSERT_TRUE(m.derived.time_constant);
        EXPECT_FALSE(m.derived.time_constant->value);
        ASSERT_TRUE(m.pi->settings) << m.pi->reason;
        const PiSettings& p = *m.pi->settings;
        EXPECT_NEAR(p.kc, 1 / (0.02 * (p.tau_c + p.effective_dead_time)), 1e-12 * p.kc);
        EXPECT_DOUBLE_EQ(p.ti, 4 * (p.tau_c + p.effective_dead_time));
        EXPECT_TRUE(p.check.pass);
    }
}

// Beyond its interval, a pole within 1/(10 n) of 1 is one the record cannot
// tell from an integrator's, on either side of 1; a further one is not.
TEST(Integrating, PoleReadsAsAnIntegratorsWithinItsNoiseOrTheRecordsReach) {
    struct Case {
        double a1;
        std::size_t n;
        bool reads;
    };
    // sd(a1) = 1e-4, t = 1.96: the 95% interval is a1 +- 1.96e-4.
    const Case cases[] = {
        {-1.0, 0, true},        {-1.00015, 0, true},   {-0.99985, 100000, true},  // the interval holds 1
        {-0.9995, 0, false},    {-0.9995, 10000, false},                         // 3e-4 short, 1/(10 n) = 1e-5
        {-0.9995, 100, true},   {-1.0005, 100, true},                            // 3e-4 short, 1/(10 n) = 1e-3
        {-0.99, 100, false},    {-1.05, 100, false},                             // 0.0098 short: a lag, an unstable pole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a1 << " n " << c.n);
        Uncertain pole;
        pole.value = -c.a1;
        pole.sd = 1e-4;
        pole = with_intervals(pole, 1.96);
        EXPECT_EQ(!integrator_pole_why(pole, c.n).empty(), c.reads);
        EXPECT_EQ(pole_within_noise_of_one(c.a1, 1e-4, 1.96, c.n), c.reads);
        ReadingConditions at;
        at.sample_time = 1.0;
        at.delay = 2;
        at.t_quantile = 1.96;
        at.samples = c.n;
        const ModelReadings m = read_model(Form::three_parameter, {0.01, 0.01, c.a1}, kSmall, at);
        EXPECT_EQ(m.integrating.has_value(), c.reads);
    }
}

// Under --integrating a coefficient against the slope beyond its noise is
// read as 0, said in a note, and no PI settings are given for that dead time.
TEST(Integrating, AskedReadsACoefficientBeyondItsNoiseButGivesNoSettings) {
    for (const std::vector<double>& x : {std::vector<double>{-0.01, 0.03, -1.0}, std::vector<double>{0.03, -0.01, -1.0}}) {
        SCOPED_TRACE(x[0]);
        const IntegratingReading refused = integrating_reading(Form::three_parameter, x, kSmall, 1.0, 2, 1.96, 0, "t");
        EXPECT_FALSE(refused.model);
        const IntegratingReading r = integrating_reading(Form::three_parameter, x, kSmall, 1.0, 2, 1.96, 0, "t", true);
        ASSERT_TRUE(r.model) << r.reason;
        EXPECT_TRUE(r.dead_time_loose);
        EXPECT_NE(r.note.find("beyond its 95% interval"), std::string::npos) << r.note;
        EXPECT_NEAR(*r.model->slope.value, 0.02, 1e-15);
        EXPECT_NEAR(*r.model->dead_time.value, x[0] < 0 ? 2.0 : 1.0, 1e-12);  // the end of delay 2's range
        const PiTuning t = simc_integrating_pi(r, Form::three_parameter, x, kSmall, 1.0, std::nullopt);
        EXPECT_FALSE(t.settings);
        EXPECT_NE(t.reason.find("--delay"), std::string::npos) << t.reason;
    }
}

// The intervals become the union of the chosen delay's and those of the
// other plausible delays, each with the chosen spread about its estimate.
TEST(Integrating, IntervalsCoverThePlausibleDelays) {
    std::size_t d = 0;
    const std::vector<double> x = held_integrator(0.02, 3.4, 1.0, d);
    for (const Form form : {Form::three_parameter, Form::two_parameter}) {
        SCOPED_TRACE(static_cast<int>(form));
        const std::vector<double> params = form == Form::two_parameter ? std::vector<double>{0.02, -1.0} : x;
        const Covariances two({1e-8, 0, 0, 1e-8}, {1e-8, 0, 0, 1e-8});
        IntegratingReading r =
            integrating_reading(form, params, form == Form::two_parameter ? two : kSmall, 1.0, d, 1.96, 0, "t");
        ASSERT_TRUE(r.model);
        const IntegratingProcess before = *r.model;
        widen_to_plausible_delays(r, {{d + 1, 0.021, 4.6}, {d - 1, 0.0195, 2.2}});
        const IntegratingProcess& after = *r.model;
        EXPECT_EQ(after.widened_for, (std::vector<std::size_t>{d + 1, d - 1}));
        const Uncertain* was[] = {&before.slope, &before.dead_time};
        const Uncertain* now[] = {&after.slope, &after.dead_time};
        const double low[] = {0.0195, 2.2}, high[] = {0.021, 4.6};
        for (std::size_t q = 0; q < 2; ++q) {
            const bool fixed = q == 1 && after.dead_time_fixed;  // theta = (D - 1) Ts is not widened
            for (const auto& [i0, i1] : {std::pair{was[q]->interval, now[q]->interval},
                                         std::pair{was[q]->robust_interval, now[q]->robust_interval}}) {
                ASSERT_TRUE(i0 && i1);
                if (fixed) {
                    EXPECT_EQ(*i0, *i1);
                    continue;
                }
                EXPECT_DOUBLE_EQ((*i1)[0], low[q] - (*was[q]->value - (*i0)[0]));
                EXPECT_DOUBLE_EQ((*i1)[1], high[q] + ((*i0)[1] - *was[q]->value));
            }
            EXPECT_EQ(*now[q]->value, *was[q]->value);
        }
    }
}

// Settings tuned on the estimate must hold the loop at the far corner of
// the intervals too: a dead time loose up to three times the estimate
// raises the default tau_c until they do, and a given tau_c too tight for
// that corner is rejected with the reason.
TEST(Integrating, SettingsHoldTheLoopAtTheFarCornerOfTheIntervals) {
    std::size_t d = 0;
    const std::vector<double> x = held_integrator(0.02, 1.4, 1.0, d);
    IntegratingReading r = integrating_reading(Form::three_parameter, x, kSmall, 1.0, d, 1.96, 0, "t");
    ASSERT_TRUE(r.model);
    const PiTuning tight = simc_integrating_pi(r, Form::three_parameter, x, kSmall, 1.0, std::nullopt);
    ASSERT_TRUE(tight.settings);
    widen_to_plausible_delays(r, {{d + 3, 0.024, 4.4}});
    const double far_slope = (*r.model->slope.interval)[1], far_theta = (*r.model->dead_time.interval)[1];
    EXPECT_FALSE(check_integrating_pi_loop(far_slope, far_theta, 1.0, tight.settings->kc, tight.settings->ti).stable);
    const PiTuning t = simc_integrating_pi(r, Form::three_parameter, x, kSmall, 1.0, std::nullopt);
    ASSERT_TRUE(t.settings) << t.reason;
    EXPECT_GT(t.settings->tau_c, tight.settings->tau_c);
    EXPECT_NE(t.settings->tau_c_how.find("raised"), std::string::npos) << t.settings->tau_c_how;
    EXPECT_TRUE(check_integrating_pi_loop(far_slope, far_theta, 1.0, t.settings->kc, t.settings->ti).stable);
    const PiTuning given = simc_integrating_pi(r, Form::three_parameter, x, kSmall, 1.0, tight.settings->tau_c);
    EXPECT_FALSE(given.settings);
    ASSERT_TRUE(given.rejected);
    EXPECT_NE(given.reason.find("far ends of their 95% intervals"), std::string::npos) << given.reason;
}

}  // namespace
}  // namespace tf1::engine
