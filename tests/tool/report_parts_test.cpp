// The parts of the pictures that carry numbers: tick values, the per-lag
// correlations, the step response and its band, and XML escaping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/double_chars.h"
#include "statistics/correlation_series.h"
#include "fit/plugin.h"
#include "fit/step_response.h"
#include "report/svg_axes.h"
#include "report/svg_charts.h"

namespace tf1::engine {
namespace {

// Is `step` 1, 2 or 5 times a power of ten?
bool is_nice(double step) {
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (std::abs(mantissa - m) < 1e-9) return true;
    return false;
}

// The --save table writes sums with an offset to 15 digits as printf's
// "%.15g" does: the same characters from the faster writer, wherever %g
// turns to an exponent, rounds up to a new digit or meets the range's ends.
TEST(FifteenDigits, ArePrintfsCharacters) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 20.056, 1e15, 999999999999999.5, 1e16, 123456789012345678.0,
                                  1e-4, 9.99999999999999e-5, 0.000099999999999999995, 1e-5, 5e-324, 2.2250738585072014e-308,
                                  1.7976931348623157e308, -1.7976931348623157e308, 0.5, 2.5, 1.0000000000000002,
                                  9.9999999999999995, 99999.999999999999, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(15);
    for (int k = 0; k < 20000; ++k) {
        std::uint64_t bits = random();
        double x = 0;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) values.push_back(x);
        values.push_back(std::ldexp(static_cast<double>(random() % 2000001) - 1e6, static_cast<int>(random() % 80) - 60));
    }
    for (const double x : values) {
        char want[40], got[40];
        std::snprintf(want, sizeof want, "%.15g", x);
        const char* end = fifteen_digits(got, got + sizeof got, x);
        EXPECT_EQ(std::string(got, static_cast<std::size_t>(end - got)), std::string(want)) << x;
    }
}

TEST(NiceTicks, AreWholeMultiplesOfANiceStepInsideTheRange) {
    const struct { double lo, hi; int target; } cases[] = {
        {0, 11990, 10}, {-1.459, 1.202, 4}, {0.001, 0.0093, 5}, {-0.0745, 0.0745, 4},
        {1e6, 1e6 + 3, 3}, {-3e200, 7e201, 5}, {0.5, 0.5000001, 4}, {-12, -11, 8}};
    for (const auto& c : cases) {
        const Ticks t = nice_ticks(c.lo, c.hi, c.target);
        SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
        EXPECT_TRUE(is_nice(t.step)) << t.step;
        ASSERT_GE(t.values.size(), 2u);
        EXPECT_LE(t.values.size(), static_cast<std::size_t>(2 * c.target + 2));
        for (const double v : t.values) {
            EXPECT_GE(v, c.lo - 1e-9 * t.step);
            EXPECT_LE(v, c.hi + 1e-9 * t.step);
            EXPECT_NEAR(v / t.step, std::round(v / t.step), 1e-6);
        }
        // The widened range begins and ends on ticks and holds the data.
        const Range r = nice_range(c.lo, c.hi, c.target);
        const Ticks edge = ticks_at(r.lo, r.hi, r.step);
        EXPECT_EQ(r.step, t.step);
        EXPECT_LE(r.lo, c.lo);
        EXPECT_GE(r.hi, c.hi);
        EXPECT_DOUBLE_EQ(edge.values.front(), r.lo);
        EXPECT_DOUBLE_EQ(edge.values.back(), r.hi);
    }
}

TEST(NiceTicks, KnownSteps) {
    EXPECT_EQ(nice_ticks(0, 11990, 10).step, 1000);
    EXPECT_EQ(nice_ticks(-1.459, 1.202, 4).step, 0.5);
    EXPECT_EQ(nice_range(-1.459, 1.202, 4).lo, -1.5);
    EXPECT_EQ(nice_range(-1.459, 1.202, 4).hi, 1.5);
    // A flat or empty range still gets a width.
    EXPECT_LT(nice_range(3, 3, 4).lo, 3);
    EXPECT_GT(nice_range(3, 3, 4).hi, 3);
    EXPECT_EQ(nice_range(NAN, 1, 4).lo, 0);
    EXPECT_TRUE(nice_ticks(1, 1, 4).values.empty());
}

TEST(TickLabel, UsesTheDigitsTheStepNeeds) {
    const struct { double value, step; const char* text; } cases[] = {
        {0.5, 0.5, "0.5"}, {-1, 0.5, "-1.0"}, {1000, 1000, "1000"}, {0.02, 0.01, "0.02"},
        {-1e-17, 0.05, "0.00"}, {2e7, 1e7, "2e+07"}, {3e-6, 1e-6, "3e-06"}};
    for (const auto& c : cases) EXPECT_EQ(tick_label(c.value, c.step), c.text) << c.value;
}

// Every tick of a correlation chart names a lag, however few lags there are.
TEST(CorrelationChart, TicksOnlyAtWholeLags) {
    for (const std::size_t lags : {1u, 2u, 3u, 5u, 25u}) {
        const Correlations c{"r", std::vector<double>(lags, 0.01), 1, 0.1};
        const std::string body = correlation_chart(c).body;
        std::size_t at = 0, labels = 0;
        const std::string anchor = "text-anchor=\"middle\">";
        while ((at = body.find(anchor, at)) != std::string::npos) {
            at += anchor.size();
            const std::string label = body.substr(at, body.find('<', at) - at);
            if (label.empty() || !(std::isdigit(static_cast<unsigned char>(label[0])) || label[0] == '-')) continue;
            EXPECT_EQ(label.find('.'), std::string::npos) << lags << " lags: tick " << label;
            ++labels;
        }
        EXPECT_GE(labels, 2u) << lags << " lags";
    }
}

TEST(XmlEscaped, EscapesMarkupAndReplacesWhatIsNotUtf8) {
    EXPECT_EQ(xml_escaped("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
    EXPECT_EQ(xml_escaped("caf\xc3\xa9 \xe2\x88\x92"), "caf\xc3\xa9 \xe2\x88\x92");  // UTF-8 kept
    EXPECT_EQ(xml_escaped("caf\xe9"), "caf\xef\xbf\xbd");                            // Latin-1 byte
    EXPECT_EQ(xml_escaped("\xc3"), "\xef\xbf\xbd");                                    // cut short
    EXPECT_EQ(xml_escaped("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");    // a surrogate
    EXPECT_EQ(xml_escaped(std::string("a\x01" "b")), "a?b");
}

double direct_correlation(const std::vector<double>& e, const std::vector<double>& o, std::size_t lag) {
    const double n = static_cast<double>(e.size());
    double me = 0, mo = 0;
    for (std::size_t k = 0; k < e.size(); ++k) me += e[k] / n, mo += o[k] / n;
    double s = 0, see = 0, soo = 0;
    for (std::size_t k = 0; k < e.size(); ++k) {
        see += (e[k] - me) * (e[k] - me);
        soo += (o[k] - mo) * (o[k] - mo);
        if (k >= lag) s += (e[k] - me) * (o[k - lag] - mo);
    }
    return s / std::sqrt(see * soo);
}

TEST(CorrelationSeries, MatchesTheDefinitionLagByLag) {
    std::mt19937_64 random(3);
    std::normal_distribution<double> normal;
    std::vector<double> u(300), e(300);
    for (auto& x : u) x = normal(random) + 2;
    // e follows u three samples later, plus noise: the peak is at lag 3.
    for (std::size_t k = 0; k < e.size(); ++k) e[k] = (k >= 3 ? u[k - 3] : 0) + 0.3 * normal(random);
    const std::vector<double> c = correlation_series(e, u, 0, 10);
    ASSERT_EQ(c.size(), 11u);
    for (std::size_t lag = 0; lag <= 10; ++lag) EXPECT_NEAR(c[lag], direct_correlation(e, u, lag), 1e-12) << lag;
    EXPECT_GT(c[3], 0.9);
    const std::vector<double> a = correlation_series(e, e, 1, 5);
    ASSERT_EQ(a.size(), 5u);
    EXPECT_NEAR(a[0], direct_correlation(e, e, 1), 1e-12);  // the first value is lag 1, not lag 0
}

// Correlations have no unit: series times any power of two (residuals of
// data of order 2^600, whose squares are beyond doubles) give the same bits.
TEST(CorrelationSeries, IsTheSameForSeriesTimesAnyPowerOfTwo) {
    std::mt19937_64 random(4);
    std::normal_distribution<double> normal;
    std::vector<double> u(300), e(300);
    for (auto& x : u) x = normal(random);
    for (std::size_t k = 0; k < e.size(); ++k) e[k] = (k >= 2 ? u[k - 2] : 0) + 0.5 * normal(random);
    const std::vector<double> base = correlation_series(e, u, 0, 10), own = correlation_series(e, e, 1, 10);
    for (const int k : {600, -600, 1000, -1000})
        for (const int j : {0, 600, -1000}) {
            std::vector<double> es = e, us = u;
            for (double& x : es) x = std::ldexp(x, k);
            for (double& x : us) x = std::ldexp(x, j);
            EXPECT_EQ(correlation_series(es, us, 0, 10), base) << k << " " << j;
            EXPECT_EQ(correlation_series(es, es, 1, 10), own) << k;
        }
    // A series with itself (made once) as with a copy of it, at every lag.
    const std::vector<double> copy = e;
    EXPECT_EQ(correlation_series(e, e, 0, 12), correlation_series(e, copy, 0, 12));
    EXPECT_EQ(correlation_series(e, e, 0, 0)[0], 1.0);
}

TEST(CorrelationSeries, IsEmptyWhenNotComputable) {
    const std::vector<double> flat(50, 1.0), ramp = [] {
        std::vector<double> r(50);
        for (std::size_t k = 0; k < r.size(); ++k) r[k] = static_cast<double>(k);
        return r;
    }();
    EXPECT_TRUE(correlation_series(ramp, flat, 0, 5).empty());
    EXPECT_TRUE(correlation_series(ramp, ramp, 1, 50).empty());   // lag beyond the series
    EXPECT_TRUE(correlation_series(ramp, {1.0, 2.0}, 0, 1).empty());  // lengths differ
    std::vector<double> bad = ramp;
    bad[7] = INFINITY;
    EXPECT_TRUE(correlation_series(bad, ramp, 0, 5).empty());
}

// y_k = -a1 y_(k-1) + b0 u_k + b1 u_(k-1) for a unit step from rest.
std::vector<double> step_by_recursion(double b0, double b1, double a1, std::size_t n) {
    std::vector<double> y(n);
    double previous = 0;
    for (std::size_t k = 0; k < n; ++k) previous = y[k] = -a1 * previous + b0 + (k > 0 ? b1 : 0);
    return y;
}

TEST(StepResponse, IsTheModelsResponseWithTheBandOfItsCovariance) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    const std::vector<double> params{0.02, 0.16, -0.9};
    const std::vector<double> cov{4e-6, 1e-6, 2e-7, 1e-6, 9e-6, 3e-7, 2e-7, 3e-7, 1e-6};
    const double t = 1.96;
    const std::size_t n = step_response_length(params);
    EXPECT_EQ(n, 58u);  // six time constants of the pole 0.9, and the sample at 0
    const StepResponse s = step_response(plugin, Form::three_parameter, params, cov, t, n);
    const std::vector<double> y = step_by_recursion(0.02, 0.16, -0.9, n);
    ASSERT_EQ(s.response.size(), n);
    ASSERT_EQ(s.half_width.size(), n);
    for (std::size_t k = 0; k < n; k += 7) {
        EXPECT_NEAR(s.response[k], y[k], 1e-12) << k;
        // The gradient of y_k by central differences of the recursion, then t sqrt(g^T C g).
        double g[3];
        for (int i = 0; i < 3; ++i) {
            std::vector<double> up = params, down = params;
            up[static_cast<std::size_t>(i)] += 1e-6;
            down[static_cast<std::size_t>(i)] -= 1e-6;
            g[i] = (step_by_recursion(up[0], up[1], up[2], n)[k] - step_by_recursion(down[0], down[1], down[2], n)[k]) / 2e-6;
        }
        double var = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) var += g[i] * cov[static_cast<std::size_t>(3 * i + j)] * g[j];
        EXPECT_NEAR(s.half_width[k], t * std::sqrt(var), 1e-6 * t * std::sqrt(var)) << k;
    }
    // Without a covariance there is no band; the two-parameter form has no b1.
    const StepResponse two = step_response(plugin, Form::two_parameter, {0.5, -0.5}, {}, t, 20);
    EXPECT_TRUE(two.half_width.empty());
    EXPECT_NEAR(two.response.back(), 1.0, 1e-5);
    EXPECT_EQ(step_response_length({0.1, 0.0, -1.2}), 50u);
}

// With the covariance held in the fit's units (b0 and b1 in units of 2^k):
// the response and its band are those of the gain 2^0 times 2^k, bit for
// bit, where the covariance in the data's units (2^2k) is beyond doubles.
TEST(StepResponse, TheBandOfAGainAnyPowerOfTwoIsTheSameBandScaled) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    const std::vector<double> cov{4e-6, 1e-6, 2e-7, 1e-6, 9e-6, 3e-7, 2e-7, 3e-7, 1e-6};
    const StepResponse one = step_response(plugin, Form::three_parameter, {0.02, 0.16, -0.9}, cov, 1.96, 58, {0, 0, 0});
    for (const int k : {600, -600, 1000, -1000}) {
        const StepResponse s = step_response(plugin, Form::three_parameter, {std::ldexp(0.02, k), std::ldexp(0.16, k), -0.9},
                                             cov, 1.96, 58, {k, k, 0});
        ASSERT_EQ(s.half_width.size(), one.half_width.size());
        for (std::size_t i = 0; i < s.half_width.size(); ++i) {
            EXPECT_EQ(s.response[i], std::ldexp(one.response[i], k)) << k << " " << i;
            EXPECT_EQ(s.half_width[i], std::ldexp(one.half_width[i], k)) << k << " " << i;
        }
        EXPECT_EQ(s.widest, std::ldexp(one.widest, k));
    }
}

}  // namespace
}  // namespace tf1::engine
