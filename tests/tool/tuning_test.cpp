// The PI rules beside SIMC (lambda, AMIGO) with their checks and spreads,
// the tuned loop's sampled simulation, the parameter draws its bands come
// from, and the Bode plot.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>

#include "readings/fopdt.h"
#include "readings/loop_check.h"
#include "readings/loop_response.h"
#include "readings/pi_rules.h"

namespace tf1::engine {
namespace {

TEST(PiRules, LambdaAndAmigoByTheirFormulas) {
    // te adds half a sample to the dead time, for the delay of the hold: 3 + 1/2 = 3.5 s. Both
    // rules below are written in te, so a change to that allowance moves each expected value.
    const double k = 2, tau = 10, theta = 3, ts = 1, te = theta + ts / 2;
    const PiTuning l = lambda_pi(k, tau, theta, ts, std::nullopt);
    ASSERT_TRUE(l.settings) << l.reason;
    EXPECT_EQ(l.settings->rule, PiRule::lambda);
    EXPECT_EQ(l.settings->tau_c, tau);  // default lambda = tau
    EXPECT_TRUE(l.settings->tau_c_default);
    // With lambda = tau the gain is 10 / (2 (10 + 3.5)) = 0.370; the given lambda of 4 further
    // down raises it to 10 / (2 (4 + 3.5)) = 0.667.
    EXPECT_DOUBLE_EQ(l.settings->kc, tau / (k * (tau + te)));
    EXPECT_EQ(l.settings->ti, tau);
    const PiTuning given = lambda_pi(k, tau, theta, ts, 4.0);
    ASSERT_TRUE(given.settings);
    EXPECT_DOUBLE_EQ(given.settings->kc, tau / (k * (4 + te)));
    EXPECT_EQ(given.settings->tau_c_how, "--imc-lambda");

    const PiTuning a = amigo_pi(k, tau, theta, ts);
    ASSERT_TRUE(a.settings) << a.reason;
    const double s = te + tau;
    // By the numbers: s = 13.5, so kc = (0.15 + (0.35 - 35/182.25) 10/3.5) / 2 = 0.301, and below
    // ti = 1.225 + 4550/605.75 = 8.74 s.
    EXPECT_DOUBLE_EQ(a.settings->kc, (0.15 + (0.35 - te * tau / (s * s)) * tau / te) / k);
    EXPECT_DOUBLE_EQ(a.settings->ti, 0.35 * te + 13 * te * tau * tau / (tau * tau + 12 * te * tau + 7 * te * te));
    EXPECT_TRUE(a.settings->check.pass);
    EXPECT_GT(*a.settings->check.gain_margin, 2);
}

TEST(PiRules, AFailingSettingIsWithheldWithItsReason) {
    // lambda = 0.01 s on a fast lag at Ts = 1: far too high a gain.
    const PiTuning fast = lambda_pi(2, 20, 0, 1.0, 0.01);
    // te is 0.5 here, so kc = 20 / (2 (0.01 + 0.5)) = 19.6. A refused tuning leaves settings empty
    // and fills rejected, so a caller must test settings before reading it.
    EXPECT_FALSE(fast.settings);
    ASSERT_TRUE(fast.rejected);
    EXPECT_NE(fast.reason.find("fails its check"), std::string::npos) << fast.reason;
    EXPECT_NE(fast.reason.find("--imc-lambda"), std::string::npos) << fast.reason;
    // The default is raised until the check passes: tau = 0.3 s below Ts starts at Ts.
    const PiTuning floor = lambda_pi(2, 0.3, 0, 1.0, std::nullopt);
    ASSERT_TRUE(floor.settings) << floor.reason;
    // Only a lower bound: the search starts at 1.0 and may stop there or go higher, depending on
    // where the check first passes.
    EXPECT_GE(floor.settings->tau_c, 1.0);
    EXPECT_TRUE(floor.settings->check.pass);
}

// As SIMC's (fopdt_test.cpp): the propagated sd of each setting against
// central differences of the whole chain (b0, b1, a1) -> K, tau, theta -> Kc, Ti.
TEST(PiRules, SpreadsAgreeWithCentralDifferencesOfTheSettings) {
    const double ts = 0.7, s = 1e-6;
    // A diagonal covariance, row by row, with the same sd s for b0, b1 and a1. The variance of a
    // setting is then s^2 times the sum of its squared partial derivatives, which is what the
    // differences below add up.
    const std::vector<double> classical = {s * s, 0, 0, 0, s * s, 0, 0, 0, s * s};
    const Coefficients points[] = {{0.2, 0.3, -0.8}, {0.05, 0.9, -0.6}, {0.4, 0.1, -0.95}};
    for (const PiRule rule : {PiRule::lambda, PiRule::amigo})
        for (const Coefficients& c : points) {
            SCOPED_TRACE(testing::Message() << pi_rule_name(rule) << " a1 " << c.a1);
            const Fopdt f = *fopdt_equivalent(Form::three_parameter, {c.b0, c.b1, c.a1}, Covariances(classical), ts, 3,
                                              2.0)
                                 .model;
            PiSettings p = *rule_pi(rule, *f.gain.value, *f.time_constant.value, *f.dead_time.value, ts, std::nullopt, {})
                                .settings;
            // Fills kc_spread and ti_spread in p from the covariance that f carries, so it has to
            // run before they are read below.
            propagate_rule_spreads(p, f, Form::three_parameter, Covariances(classical));
            for (const bool kc : {true, false}) {
                auto setting = [&](const Coefficients& x) {
                    // The perturbed model gets an empty covariance, as only its values are used.
                    // Lambda is again left to its default, so its dependence on tau is part of the
                    // derivative.
                    const Fopdt g = *fopdt_equivalent(Form::three_parameter, {x.b0, x.b1, x.a1}, Covariances(), ts, 3,
                                                      2.0)
                                         .model;
                    PiSettings q = *rule_pi(rule, *g.gain.value, *g.time_constant.value, *g.dead_time.value, ts,
                                            std::nullopt, {})
                                        .settings;
                    return kc ? q.kc : q.ti;
                };
                double sum = 0;
                for (int i = 0; i < 3; ++i) {
                    // Both copies start afresh from c in each pass, so just one coefficient is off
                    // its point at a time. The two end up 2e-7 apart, the divisor below.
                    Coefficients up = c, down = c;
                    double* u = i == 0 ? &up.b0 : i == 1 ? &up.b1 : &up.a1;
                    double* d = i == 0 ? &down.b0 : i == 1 ? &down.b1 : &down.a1;
                    *u += 1e-7;
                    *d -= 1e-7;
                    const double g = (setting(up) - setting(down)) / 2e-7;
                    sum += g * g;
                }
                // Partial derivatives of 3, 4 and 0, for example, would give a sum of 25 and an
                // expected sd of 5e-6.
                const double expected = s * std::sqrt(sum);
                const Spread& got = kc ? p.kc_spread : p.ti_spread;
                ASSERT_TRUE(got.sd);
                EXPECT_NEAR(*got.sd, expected, 1e-4 * expected) << (kc ? "Kc" : "Ti");
            }
        }
}

TEST(LoopResponse, TheSimulationStepsAsTheLoopEquationsSay) {
    const SampledLag p{0.3, 0.1, 0.8, 2};
    const double kc = 0.5, ti = 4, ts = 1;
    std::vector<double> y, u;
    simulate_loop(p, kc, ti, ts, 0.0, 400, y, u);
    // The error is 1 at the first sample, and the integral already counts it: 0.5 (1 + 1/4) =
    // 0.625.
    EXPECT_EQ(u[0], kc * (1 + ts / ti));                   // the proportional kick
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[2], 0.0);                                   // the delay: d + 1 samples
    // With d = 2 the first input reaches the output at sample 3, as 0.3 * 0.625 = 0.1875. One
    // sample later b1 acts on that same input while b0 takes the next one.
    EXPECT_EQ(y[3], p.b0 * u[0]);
    EXPECT_EQ(y[4], p.a * y[3] + p.b0 * u[1] + p.b1 * u[0]);
    // The final values mean something only for a stable loop, so this is asserted before the end
    // of the run is compared.
    ASSERT_TRUE(check_sampled_pi_loop(p.b0, p.b1, p.a, p.d, ts, kc, ti).stable);
    EXPECT_NEAR(y.back(), 1.0, 1e-9);                       // integral action: no offset
    const double load = 0.25;
    // A nonzero load replaces the setpoint step: the error starts at 0, so the controller is still
    // at rest at sample 0. The load enters at the plant's input and shows through b0 after the
    // same delay. y and u are refilled, not appended to.
    simulate_loop(p, kc, ti, ts, load, 400, y, u);
    EXPECT_EQ(u[0], 0.0);
    EXPECT_EQ(y[3], p.b0 * load);
    EXPECT_NEAR(y.back(), 0.0, 1e-9);
    EXPECT_NEAR(u.back(), -load, 1e-9);                     // the controller cancels the load
    // A gain the check calls unstable diverges.
    ASSERT_FALSE(check_sampled_pi_loop(p.b0, p.b1, p.a, p.d, ts, 5 * kc, ti).stable);
    simulate_loop(p, 5 * kc, ti, ts, 0.0, 400, y, u);
    EXPECT_GT(std::abs(y.back()), 1e3);
}

TEST(LoopResponse, DrawsFollowTheCovarianceAndRepeat) {
    const std::vector<double> params{0.2, 0.3, -0.8};
    // Held in units of 2^3 for b0 (entry (0, 0) times 2^6 in the data's units).
    const std::vector<double> cov{1.0e-4, 2e-5, 0, 2e-5, 4e-4, -1e-4, 0, -1e-4, 9e-4};
    // The variance of b0 in the data's units is thus 1e-4 * 64 = 6.4e-3, an sd of 0.08, and its
    // covariance with b1 is 2e-5 * 8 = 1.6e-4.
    const std::vector<int> exponents{3, 0, 0};
    const std::size_t n = 40000;
    const std::vector<Coefficients> d = coefficient_draws(Form::three_parameter, params, cov, exponents, n, 7);
    ASSERT_EQ(d.size(), n);
    double m[3] = {}, c[3][3] = {};
    auto at = [](const Coefficients& x, int i) { return i == 0 ? x.b0 : i == 1 ? x.b1 : x.a1; };
    for (const Coefficients& x : d)
        for (int i = 0; i < 3; ++i) m[i] += at(x, i) / n;
    // A second pass, since the products need the finished means; n - 1 makes the estimate
    // unbiased.
    for (const Coefficients& x : d)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] += (at(x, i) - m[i]) * (at(x, j) - m[j]) / (n - 1);
    const double unit[3] = {8, 1, 1};
    for (int i = 0; i < 3; ++i) {
        const double sd = std::sqrt(cov[4 * i]) * unit[i];
        // Five standard errors of the mean: for b0, 5 * 0.08 / 200 = 0.002. The factor 4 * i picks
        // the diagonal entries 0, 4 and 8 of the 3 by 3 matrix.
        EXPECT_NEAR(m[i], params[i], 5 * sd / std::sqrt(n)) << i;
        for (int j = 0; j < 3; ++j) {
            const double want = cov[3 * i + j] * unit[i] * unit[j];
            // The tolerance scales with the product of the two sds, not with the covariance
            // wanted, which is 0 for b0 and a1 and would leave no room for sampling error.
            const double scale = std::sqrt(cov[4 * i] * cov[4 * j]) * unit[i] * unit[j];
            EXPECT_NEAR(c[i][j], want, 0.03 * scale) << i << "," << j;
        }
    }
    // The same seed, the same draws; another seed, others.
    const std::vector<Coefficients> again = coefficient_draws(Form::three_parameter, params, cov, exponents, 5, 7);
    const std::vector<Coefficients> other = coefficient_draws(Form::three_parameter, params, cov, exponents, 5, 8);
    for (std::size_t i = 0; i < 5; ++i) {
        // Five draws equal the first five of 40000: asking for more must extend the sequence
        // without changing its start.
        EXPECT_EQ(again[i].b0, d[i].b0);
        EXPECT_EQ(again[i].a1, d[i].a1);
        EXPECT_NE(other[i].b0, d[i].b0);
    }
    // No covariance, no draws.
    EXPECT_TRUE(coefficient_draws(Form::three_parameter, params, {}, {}, 10, 7).empty());
}

TEST(LoopResponse, BodeIsTheModelOnTheUnitCircle) {
    const Coefficients c{0.2, 0.3, -0.8};
    const std::size_t delay = 3;
    const double ts = 0.5;
    const BodeBand b = bode_band(c, {}, delay, ts);
    ASSERT_EQ(b.frequency.size(), kBodePoints);
    EXPECT_DOUBLE_EQ(b.frequency.back(), 3.141592653589793 / ts);  // Nyquist
    double before = 0;
    for (std::size_t i = 0; i < kBodePoints; ++i) {
        const double w = b.frequency[i] * ts;
        // q is the delay by one sample at this frequency, so the three samples of dead time are
        // q^3 and the rest is the model's own ratio.
        const std::complex<double> q = std::polar(1.0, -w);
        const std::complex<double> g = std::pow(q, 3.0) * (c.b0 + c.b1 * q) / (1.0 + c.a1 * q);
        EXPECT_NEAR(b.magnitude.value[i], std::abs(g), 1e-13 * std::abs(g)) << i;
        // The unwrapped phase is the angle of G, continuous in frequency.
        const double turns = (b.phase.value[i] - std::arg(g) * 180 / 3.141592653589793) / 360;
        // The two may differ by whole turns only: an unwrapped -190 degrees against an arg of 170
        // gives exactly -1.
        EXPECT_NEAR(turns, std::round(turns), 1e-9) << i;
        // Without the delay's exact -D w, the phase moves little from point to point.
        const double rational = b.phase.value[i] + 180 * static_cast<double>(delay) * w / 3.141592653589793;
        // The first point has no predecessor. A missed or extra turn in the unwrapping would show
        // here as a step of about 360 degrees.
        if (i > 0) {
            EXPECT_LT(std::abs(rational - before), 30) << i;
        }
        before = rational;
        EXPECT_EQ(b.magnitude.lower[i], b.magnitude.value[i]);  // no draws: no band
    }
    // That gain is 0.5 / 0.2 = 2.5.
    EXPECT_NEAR(b.magnitude.value[0], (c.b0 + c.b1) / (1 + c.a1), 1e-3);  // the DC gain at the lowest frequency
    // Nyquist, q = -1: q^3 = -1 and (b0 - b1)/(1 - a1) < 0, from 0 at DC downwards: -3 (180) - 180.
    EXPECT_NEAR(b.phase.value.back(), -180.0 * (delay + 1), 1e-9);
}

TEST(LoopResponse, TheBandsHoldTheFittedModelsResponse) {
    const Coefficients fitted{0.2, 0.3, -0.8};
    const std::vector<double> cov{1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1e-5};
    const std::vector<Coefficients> draws =
        coefficient_draws(Form::three_parameter, {0.2, 0.3, -0.8}, cov, {}, kDraws, kDrawSeed);
    const PlantMaker make{.data_ts = 1, .control_ts = 1, .dead_time_shift = 0, .delay = 3, .resample = false};
    // Gain and time constant match the fitted model: 0.5 / 0.2 = 2.5 and -1 / ln 0.8 = 4.48 s at
    // one-second sampling.
    const PiTuning simc = simc_pi(2.5, 4.48, 2.5, 1.0, std::nullopt);
    ASSERT_TRUE(simc.settings);
    RuleResponse r;
    r.tuning = simc;
    const TuningResponses t = tuning_responses({r}, fitted, draws, make, std::nullopt, (1 + fitted.a1) / 0.5);
    ASSERT_EQ(t.draws, kDraws);
    const RuleResponse& got = t.rules[0];
    ASSERT_TRUE(got.setpoint && got.load && got.stable_draws);
    EXPECT_LE(*got.stable_draws, kDraws);
    // The coefficients' sds are about 0.003, small beside the 0.2 between the pole and the unit
    // circle, so few draws should lose stability.
    EXPECT_GT(*got.stable_draws, kDraws * 9 / 10);
    for (const LoopResponse* resp : {&*got.setpoint, &*got.load}) {
        std::size_t inside = 0;
        // Counts the samples where the fitted response lies within its band, ends included; the
        // count must equal the number of samples.
        for (std::size_t i = 0; i < resp->time.size(); ++i)
            inside += resp->output.lower[i] <= resp->output.value[i] && resp->output.value[i] <= resp->output.upper[i];
        EXPECT_EQ(inside, resp->time.size());
        // Sample 10 lies past the delay of 3. Before the output first moves, the draws agree and
        // the band has no width.
        EXPECT_GT(resp->output.upper[10], resp->output.lower[10]);  // a band, not a line
    }
    EXPECT_NEAR(got.setpoint->output.value.back(), 1.0, 1e-3);
    EXPECT_NEAR(got.load->output.value.back(), 0.0, 1e-3);
}

// Copies the representation, so that a difference in the last bit, or between 0 and -0, reaches
// the hash.
std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The loop check's margins and the tuned loop's response pinned to the bits
// Linux x86-64 gives: the same on every platform (this runs under Wine too).
TEST(LoopResponse, SameBitsOnEveryPlatform) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Each step depends on the hash so far, so the order of the calls below is part of the pinned
    // value, as are the cases and the number of points.
    auto mix = [&](double v) {
        h ^= bits(v);
        h *= 0x100000001b3ULL;
    };
    // The last three columns are ts, kc and ti, as simulate_loop takes them. Both margins are
    // dereferenced without a test, so a new row needs a loop that has both.
    const double cases[][6] = {{2, 10, 3, 1, 0.5, 8}, {1, 20, 0.4, 1, 5, 7.6}, {0.7, 3, 6.5, 0.5, 0.3, 4}};
    for (const auto& c : cases) {
        const LoopCheck l = check_pi_loop(c[0], c[1], c[2], c[3], c[4], c[5]);
        mix(*l.gain_margin);
        mix(*l.phase_margin);
        mix(l.ms);
        const SampledLag p = sampled_lag(c[0], c[1], c[2], c[3]);
        mix(p.b0);
        mix(p.b1);
        mix(p.a);
        std::vector<double> y, u;
        simulate_loop(p, c[4], c[5], c[3], 0.0, 200, y, u);
        for (const double v : y) mix(v);
    }
    // With draws given, the band's edges are hashed too, which pins the random draws as well as
    // the response.
    const BodeBand b = bode_band({0.2, 0.3, -0.8}, coefficient_draws(Form::three_parameter, {0.2, 0.3, -0.8},
                                                                     {1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1e-5}, {}, 50, 1),
                                 3, 1);
    for (std::size_t i = 0; i < kBodePoints; ++i) {
        mix(b.magnitude.value[i]);
        mix(b.magnitude.upper[i]);
        mix(b.phase.lower[i]);
    }
    // Printed on every run, so that the values of two platforms can be compared directly in the
    // form the constant below is written in.
    std::printf("hash 0x%016llx\n", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0x4d3e6ab2ee9b5974ULL);
}

}  // namespace
}  // namespace tf1::engine
