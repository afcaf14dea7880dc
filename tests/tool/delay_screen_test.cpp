// The input delay: the option, the delayed input, the screen of candidate
// delays (what reads as a lag behind a dead time, how far it reaches, what
// it finds on exact data) and its threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "fit/decimation.h"
#include "fit/delay_choice.h"
#include "fit/delay_search.h"
#include "options/delay.h"

namespace tf1::engine {
namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(Delay, ShiftsTheInputAndFillsWithTheCentredZero) {
    EXPECT_EQ(delayed_input({1, 2, 3, 4}, 0), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(delayed_input({1, 2, 3, 4}, 2), (std::vector<double>{0, 0, 1, 2}));
    EXPECT_EQ(delayed_input({1, 2, 3, 4}, 4), (std::vector<double>{0, 0, 0, 0}));
}

TEST(Delay, OptionReadsNumbersAutoAndAutoMax) {
    const OptionSpelling spell{"--"};
    EXPECT_EQ(read_delay_option(spell, "delay", "7").samples, 7u);
    EXPECT_FALSE(read_delay_option(spell, "delay", "7").automatic);
    EXPECT_TRUE(read_delay_option(spell, "delay", "auto").automatic);
    EXPECT_EQ(read_delay_option(spell, "delay", "auto").max, kDefaultDelayMax);
    EXPECT_EQ(read_delay_option(spell, "delay", "auto:40").max, 40u);
    for (const char* bad : {"", "-1", "1.5", "auto:", "auto:0", "auto:-3", "automatic", "9999999999", "nan"})
        EXPECT_THROW(read_delay_option(spell, "delay", bad), UsageError) << bad;
}

// The near-tie rule's test: c = 1 - b0 (1 + a1)/(b0 + b1) in [a, 1], a = -a1 in (0, 1).
TEST(DelaySearch, ReadsAsALagBehindADeadTimeAtTheEndsOfTheHoldInterval) {
    struct Case {
        Form form;
        std::vector<double> params;
        bool lag_like;
    };
    const Case cases[] = {
        {Form::three_parameter, {0.0, 0.4, -0.8}, true},     // c = 1: a whole number of samples
        {Form::three_parameter, {0.4, 0.0, -0.8}, true},     // c = a: two-parameter-like
        {Form::three_parameter, {0.2, 0.2, -0.8}, true},     // inside
        {Form::three_parameter, {-0.01, 0.41, -0.8}, false},  // b0 against the gain: c > 1
        {Form::three_parameter, {0.41, -0.01, -0.8}, false},  // b1 against the gain: c < a
        {Form::three_parameter, {0.2, 0.2, 0.5}, false},     // a negative pole
        {Form::three_parameter, {0.2, 0.2, -1.01}, false},   // unstable
        {Form::three_parameter, {0.2, -0.2, -0.8}, false},   // no gain
        {Form::two_parameter, {0.4, -0.8}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reads_as_lag_behind_dead_time(c.form, c.params), c.lag_like) << c.params[0] << " " << c.params[1];
}

TEST(DelaySearch, TheDefaultReachFollowsTheDeadTimeReadBeforeDecimating) {
    DelayChoice automatic;
    automatic.automatic = true;
    Decimation d;
    d.factor = 16;
    d.dead_time_samples = 265;  // 16.6 coarse samples
    EXPECT_EQ(delay_search_max(automatic, std::nullopt), 20u);
    EXPECT_EQ(delay_search_max(automatic, d), 36u);  // ceil(2 x 16.6) + 2
    d.dead_time_samples = 80;
    EXPECT_EQ(delay_search_max(automatic, d), 20u);  // never below the default
    DelayChoice given = automatic;
    given.max = 8;
    given.max_given = true;
    d.dead_time_samples = 265;
    EXPECT_EQ(delay_search_max(given, d), 8u);  // auto:MAX as the user wrote it
}

TEST(DelaySearch, TheScreenFitsExactDataOnlyAtTheTrueDelay) {
    std::vector<double> u(200), y(200, 0.0);
    for (std::size_t k = 0; k < u.size(); ++k) u[k] = ((k * 7919) % 13) < 6 ? 1.0 : -1.0;
    const std::vector<double> x = delayed_input(u, 4);
    for (std::size_t k = 1; k < u.size(); ++k) y[k] = 0.8 * y[k - 1] + 0.5 * x[k] + 0.25 * x[k - 1];
    const DelayScreen screen =
        screen_delays(data_set_from_series("exact", u, y, "u", "y", Centering::none, 1), FitOptions{}, 8);
    const std::vector<DelayCandidate>& fitted = screen.search.fitted;
    ASSERT_EQ(fitted.size(), 9u);
    EXPECT_EQ(screen.chosen, 4u);
    EXPECT_LT(fitted[4].rss(), 1e-20);
    for (std::size_t d = 0; d < fitted.size(); ++d)
        if (d != 4) {
            EXPECT_GT(fitted[d].rss(), 1.0) << d;
        }
}

// Where the input's influence shows most: the differenced response to each
// move of u peaks at the delay (or one after it, with a fraction of a
// sample held), whatever the operating point.
TEST(DelaySearch, TheInputsInfluenceShowsAtTheDelay) {
  for (const bool square : {false, true}) {  // a random binary signal; steps of period 250
    for (const std::size_t delay : {0u, 7u, 40u, 90u}) {
        std::vector<double> u(1500), y(1500);
        unsigned state = 12345;
        for (std::size_t k = 0; k < u.size(); ++k) {
            if (k % 8 == 0) state = state * 1103515245u + 12345u;
            u[k] = 40 + (square ? ((k / 125) % 2 ? 1.0 : -1.0) : (state >> 16) & 1 ? 1.0 : -1.0);
        }
        double m = 0;
        for (std::size_t k = 0; k < y.size(); ++k) {
            const double now = k >= delay ? u[k - delay] - 40 : 0.0, before = k >= delay + 1 ? u[k - delay - 1] - 40 : 0.0;
            m = 0.06 * now + 0.04 * before + 0.9 * m;
            y[k] = 60 + m;
        }
        // The square wave's reversed echo half a period later is as large.
        const std::size_t l = input_influence_lag(u, y, 200);
        EXPECT_TRUE(l == delay || l == delay + 1) << delay << " read " << l << (square ? " (steps)" : "");
    }
  }
}

// The lags' sums made in blocks of lags are those of one lag at a time, to
// the bit: at every length against the block, the last lags alone, and a
// sum that is not finite.
TEST(DelaySearch, TheLaggedSumsAreThoseOfOneLagAtATime) {
    for (std::size_t m = 0; m <= 40; ++m)
        for (std::size_t last : {0u, 1u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 39u, 60u}) {
            std::vector<double> du(m), dy(m);
            unsigned state = static_cast<unsigned>(m * 31 + last);
            for (std::size_t k = 0; k < m; ++k) {
                state = state * 1103515245u + 12345u;
                du[k] = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
                state = state * 1103515245u + 12345u;
                dy[k] = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 1e3;
            }
            if (m == 33) dy[20] = std::numeric_limits<double>::infinity();
            std::vector<double> want;
            for (std::size_t l = 0; l <= last && l < m; ++l) {
                double sum = 0;
                for (std::size_t k = 0; k + l < m; ++k) sum += dy[k + l] * du[k];
                want.push_back(std::isfinite(sum) ? std::abs(sum) : 0.0);
            }
            EXPECT_TRUE(same_bits(lagged_cross_sums(du, dy, last), want)) << m << " samples, last " << last;
        }
}

TEST(DelaySearch, TheRangeIsExtendedWithinItsLimit) {
    DelayChoice automatic;
    automatic.automatic = true;
    EXPECT_EQ(delay_extension_limit(automatic, 20, 1000, 996), 250u);    // a quarter of the record
    EXPECT_EQ(delay_extension_limit(automatic, 20, 100000, 99996), 640u);  // at most kDelayExtensionMost
    EXPECT_EQ(delay_extension_limit(automatic, 20, 60, 56), 20u);          // never below the range itself
    DelayChoice given = automatic;
    given.max = 8;
    given.max_given = true;
    EXPECT_EQ(delay_extension_limit(given, 8, 1000, 996), 8u);  // auto:MAX as written
}

// A best delay at the last of the range screened doubles the range until
// it is not (within the limit); a range that cannot grow says the best is at
// its edge.  The delays within the likelihood-ratio bound of the lowest RSS
// are the plausible ones.
TEST(DelaySearch, ABestAtTheEdgeExtendsTheRange) {
    const std::size_t n = 800, delay = 12;
    std::vector<double> u(n), y(n);
    unsigned state = 777;
    for (std::size_t k = 0; k < n; ++k) {
        if (k % 8 == 0) state = state * 1103515245u + 12345u;
        u[k] = (state >> 16) & 1 ? 1.0 : -1.0;
    }
    double m = 0;
    for (std::size_t k = 0; k < n; ++k) {
        state = state * 1103515245u + 12345u;
        const double now = k >= delay ? u[k - delay] : 0.0, before = k >= delay + 1 ? u[k - delay - 1] : 0.0;
        m = 0.06 * now + 0.04 * before + 0.9 * m;
        y[k] = m + 0.01 * (static_cast<double>((state >> 8) % 1000) / 500.0 - 1.0);
    }
    const DataSet data = data_set_from_series("late", u, y, "u", "y", Centering::none);
    FitOptions options;
    options.centering = Centering::none;
    const DelayScreen extended = screen_delays(data, options, 5, {}, 100);
    EXPECT_EQ(extended.chosen, delay);
    EXPECT_EQ(extended.search.first_max, 5u);
    EXPECT_EQ(extended.search.max, 20u);  // 5, 10, 20
    EXPECT_FALSE(extended.search.at_edge);
    EXPECT_EQ(extended.search.fitted.size(), 21u);
    ASSERT_FALSE(extended.search.plausible.empty());
    EXPECT_LE(extended.search.plausible.front(), delay);
    EXPECT_GE(extended.search.plausible.back(), delay);
    const DelayScreen held = screen_delays(data, options, 5, {}, 5);
    EXPECT_EQ(held.chosen, 5u);
    EXPECT_EQ(held.search.max, 5u);
    EXPECT_TRUE(held.search.at_edge);
}

// The delay screen's threads: one for a short record; else up to eight (or
// --threads), never more than the candidates, and the processors shared
// among the fits that run at once (-j), as the plug-in's threads are.
TEST(DelayScreen, ThreadsShareTheProcessorsAmongTheFitsAtOnce) {
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    auto threads = [](std::optional<int> given, int at_once, std::size_t n, std::size_t candidates) {
        FitOptions o;
        o.plugin_threads = given;
        o.concurrent_fits = at_once;
        return screen_threads(o, n, candidates);
    };
    EXPECT_EQ(threads(std::nullopt, 1, kParallelScreenSamples - 1, 21), 1);
    EXPECT_EQ(threads(std::nullopt, 1, kParallelScreenSamples, 21), std::min(8, processors));
    EXPECT_EQ(threads(std::nullopt, 1, kParallelScreenSamples, 3), std::min(3, processors));
    EXPECT_EQ(threads(0, 1, kParallelScreenSamples, 21), std::min(21, processors));
    EXPECT_EQ(threads(std::nullopt, processors, kParallelScreenSamples, 21), 1);
    EXPECT_EQ(threads(std::nullopt, 1024, kParallelScreenSamples, 21), 1);
    EXPECT_EQ(threads(0, 2, kParallelScreenSamples, 21), std::max(1, std::min(21, processors / 2)));
    EXPECT_EQ(threads(3, 2, kParallelScreenSamples, 21), std::max(1, std::min(3, processors / 2)));
}

// Any number of the screen's threads gives the screen of one, to the bit:
// the candidates are handed over in order whichever finishes first, and the
// contenders' second fits that idle threads make meanwhile are those the
// step after the range would make.  With missing samples, the operating
// point in the fit, a profile that finds a lower minimum, and a range
// extended (the contenders of the first range among the second's).
TEST(DelayScreen, ThreadsGiveTheScreenOfOneToTheBit) {
    struct Case {
        double b0, a1, noise;
        std::size_t delay, max, limit;
        Centering centering;
        bool missing;
    };
    const Case cases[] = {
        {0.3, -0.9, 0.05, 6, 20, 20, Centering::automatic, false},
        {0.02, -0.995, 0.5, 3, 12, 12, Centering::automatic, true},  // slow, noisy: the starts disagree
        {0.1, -0.8, 0.2, 30, 15, 60, Centering::mean, true},         // 0..15, 0..30, 0..60
    };
    const std::size_t n = kParallelScreenSamples + 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << " a1 " << c.a1);
        std::vector<double> u(n), y(n);
        unsigned state = 4242;
        for (std::size_t k = 0; k < n; ++k) {
            if (k % 16 == 0) state = state * 1103515245u + 12345u;
            u[k] = 5 + ((state >> 16) & 1 ? 1.0 : -1.0);
        }
        double m = 0;
        for (std::size_t k = 0; k < n; ++k) {
            m = c.b0 * (k >= c.delay ? u[k - c.delay] - 5 : 0.0) + c.b0 / 2 * (k >= c.delay + 1 ? u[k - c.delay - 1] - 5 : 0.0) - c.a1 * m;
            y[k] = 1 + m + c.noise * std::sin(0.7 * static_cast<double>(k * k % 1013));
            if (c.missing && (k % 97 == 5 || (k > 300 && k < 340))) y[k] = std::numeric_limits<double>::quiet_NaN();
        }
        const DataSet data = data_set_from_series("threads", u, y, "u", "y", c.centering);
        EXPECT_EQ(data.missing_y > 0, c.missing);
        FitOptions one, many;
        one.centering = many.centering = c.centering;
        one.plugin_threads = 1;
        many.plugin_threads = 8;
        const DelayScreen a = screen_delays(data, one, c.max, {}, c.limit), b = screen_delays(data, many, c.max, {}, c.limit);
        EXPECT_EQ(a.chosen, c.delay);
        EXPECT_EQ(b.chosen, a.chosen);
        EXPECT_EQ(b.search.max, a.search.max);
        EXPECT_EQ(a.search.max > c.max, c.limit > c.max);
        EXPECT_EQ(b.search.how, a.search.how);
        EXPECT_EQ(b.search.plausible, a.search.plausible);
        EXPECT_TRUE(same_bits(b.params, a.params));
        ASSERT_EQ(b.search.fitted.size(), a.search.fitted.size());
        for (std::size_t d = 0; d < a.search.fitted.size(); ++d) {
            const DelayCandidate &x = a.search.fitted[d], &z = b.search.fitted[d];
            EXPECT_EQ(z.delay, d);
            EXPECT_TRUE(same_bits({z.scaled_rss}, {x.scaled_rss})) << d << ": " << z.scaled_rss << " " << x.scaled_rss;
            EXPECT_TRUE(same_bits(z.params, x.params)) << d;
            EXPECT_EQ(z.converged, x.converged) << d;
        }
        ASSERT_TRUE(a.stage && b.stage);
        EXPECT_TRUE(b.stage->profiled);
        EXPECT_TRUE(same_bits(b.stage->outcome.residual, a.stage->outcome.residual));
        EXPECT_TRUE(same_bits(b.stage->params, a.stage->params));
        EXPECT_EQ(b.stage->start_how, a.stage->start_how);
        ASSERT_TRUE(a.stage->profile_rss && b.stage->profile_rss);
        EXPECT_TRUE(same_bits({*b.stage->profile_rss}, {*a.stage->profile_rss}));
    }
}

}  // namespace
}  // namespace tf1::engine
