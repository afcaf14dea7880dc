// The decimation before a fit of a long record: the filter, white noise
// through it, the factor auto takes and why it takes none.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/errors.h"
#include "fit/decimation.h"
#include "lag_records.h"

namespace tf1::engine {
namespace {

using test_records::first_order_log;
using test_records::series;

std::vector<double> sine(std::size_t n, double cycles_per_sample) {
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = std::sin(2 * std::numbers::pi * cycles_per_sample * static_cast<double>(k));
    return x;
}

TEST(Decimation, PassesTheBandWithoutPhaseAndStopsWhatWouldAlias) {
    struct Case {
        int factor;
        double cycles_per_coarse_sample;  // of the sine, at the coarse rate
        bool passes;
        double tolerance;
    };
    // The band the filter passes ends at 0.75 of the new Nyquist frequency
    // (0.375 cycles per coarse sample); the band it stops starts at 1.25 (0.625).
    const Case cases[] = {{4, 0.02, true, 1e-3},   {10, 0.1, true, 1e-3},   {10, 0.37, true, 1e-3},
                          {10, 0.7, false, 1e-3},  {25, 0.65, false, 1e-3}, {3, 0.9, false, 1e-3}};
    for (const Case& c : cases) {
        const double f = c.cycles_per_coarse_sample / c.factor;
        const std::size_t n = 4000 * static_cast<std::size_t>(c.factor);
        Decimation done;
        const DataSet out = decimate(series(sine(n, f), sine(n, f)), c.factor, 1, done);
        ASSERT_EQ(out.u.size(), done.kept);
        const std::size_t after = static_cast<std::size_t>(kFilterHalfWidthPerFactor * c.factor);
        EXPECT_EQ(done.kept, (n - 1 - after) / static_cast<std::size_t>(c.factor) + 1);
        EXPECT_EQ(done.dead_time_shift_samples, 0.5 * (c.factor - 1));
        // Away from the start, where the record is taken to rest before it:
        // in the pass band the same sine at the same instants, in the stop
        // band next to nothing.
        double worst = 0;
        for (std::size_t j = 100; j < out.u.size(); ++j) {
            const double t = 2 * std::numbers::pi * f * static_cast<double>(j * static_cast<std::size_t>(c.factor));
            worst = std::max(worst, std::abs(out.u[j] - (c.passes ? std::sin(t) : 0.0)));
        }
        EXPECT_LT(worst, c.tolerance) << c.factor << " " << c.cycles_per_coarse_sample;
    }
}

// White noise filtered and thinned to every K-th sample stays white: the
// taps' autocorrelation vanishes at the nonzero multiples of K.  (Without
// this the residual tests of a decimated fit fail on correct models.)
TEST(Decimation, ThinnedWhiteNoiseStaysWhite) {
    for (const int factor : {2, 7, 33, 120}) {
        const std::vector<double> taps = decimation_filter_taps(factor);
        auto autocorrelation = [&](std::size_t lag) {
            double s = 0;
            for (std::size_t m = 0; m + lag < taps.size(); ++m) s += taps[m] * taps[m + lag];
            return s;
        };
        const double zero = autocorrelation(0);
        for (std::size_t j = 1; j <= 2 * static_cast<std::size_t>(kFilterHalfWidthPerFactor); ++j)
            EXPECT_LT(std::abs(autocorrelation(j * static_cast<std::size_t>(factor))), 1e-4 * zero) << factor << " " << j;
        double sum = 0;
        for (const double t : taps) sum += t;
        EXPECT_NEAR(sum, 1.0, 1e-14);
        EXPECT_EQ(taps.front(), taps.back());
    }
}

TEST(Decimation, RefusesToKeepTooFewSamples) {
    Decimation done;
    // 1000 samples, K = 20: the 320 taps after the last kept sample leave 34.
    EXPECT_EQ(decimate(series(sine(1000, 0.01), sine(1000, 0.01)), 20, 34, done).u.size(), 34u);
    EXPECT_THROW(decimate(series(sine(1000, 0.01), sine(1000, 0.01)), 20, 35, done), InputError);
    EXPECT_EQ(decimate(series(sine(300, 0.01), sine(300, 0.01)), 1, 4, done).u.size(), 300u);
}

TEST(Decimation, AutomaticFactorAimsAtSixtySamplesPerTimeConstant) {
    struct Case {
        std::size_t n;
        double tau;
        std::size_t delay;
        int low, high;
    };
    // A long dead time (400 samples, a quarter of the record's coarsest
    // rate's reach) must not stop the choice; the last: 1200 samples per
    // time constant but a short record, so that at least 500 samples remain.
    const Case cases[] = {{60000, 600, 0, 9, 11},    {20000, 1500, 0, 23, 27}, {20000, 1500, 400, 23, 27},
                          {8000, 10, 0, 1, 1},       {8000, 1200, 0, 15, 15}};
    for (const Case& c : cases) {
        const Decimation d = choose_decimation(first_order_log(c.n, c.tau, 200, c.delay), Form::three_parameter);
        SCOPED_TRACE(testing::Message() << "tau " << c.tau << ", delay " << c.delay << ": " << d.rule);
        EXPECT_GE(d.factor, c.low);
        EXPECT_LE(d.factor, c.high);
        ASSERT_TRUE(d.time_constant_samples && d.dead_time_samples);
        if (d.factor == 1) continue;  // read too coarsely to say more than "not oversampled"
        EXPECT_NEAR(*d.time_constant_samples, c.tau, 0.02 * c.tau);
        // The lag's own sample of delay (y answers u one sample later) counts in its dead time.
        EXPECT_NEAR(*d.dead_time_samples, static_cast<double>(c.delay) + 1, 0.5 + 0.01 * c.tau);
        Decimation done;
        EXPECT_GE(decimate(first_order_log(c.n, c.tau, 200, c.delay), d.factor, 0, done).u.size(), kMinimumKeptSamples);
    }
}

TEST(Decimation, AutomaticSaysWhyItDoesNotDecimate) {
    // y does not follow u: no rate gives a first-order lag, and the rates
    // from the coarsest down to 2 are tried, a quarter of the factor each time.
    DataSet unrelated = first_order_log(20000, 1000, 200);
    for (std::size_t k = 0; k < unrelated.y.size(); ++k) unrelated.y[k] = std::sin(0.37 * static_cast<double>(k * k % 9973));
    const Decimation d = choose_decimation(unrelated, Form::three_parameter);
    EXPECT_EQ(d.factor, 1);
    EXPECT_EQ(d.rule.rfind("no decimation: at K = 38, 9, 2 ", 0), 0u) << d.rule << " " << d.factor;
}

}  // namespace
}  // namespace tf1::engine
