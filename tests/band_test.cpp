// The exact band (band.h) against the literal sum, for every kernel of the
// table, in all four rounding modes: long records checked at chosen rows
// (the literal sum of a row at n = 200,000 costs 200,000 terms, so rows, not
// all of them), and the records where skipping terms would be wrong --
// poles near and at +-1, zero prefixes with -0.0, a huge first input,
// infinities and NaNs early, subnormal and overflowing products, outputs
// that cancel to zero.  The responses are the model's own (its impulse
// response and its derivative responses) and the band is the one the
// plug-in chooses for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "band.h"
#include "coefficients.h"
#include "convolve_in_parts.h"
#include "derivative_responses.h"
#include "impulse_response.h"
#include "kernel_table.h"
#include "pole_recurrence.h"
#include "support/bits.h"
#include "support/calls.h"
#include "support/rounding.h"

namespace tf1::model {
void PrintTo(const KernelInfo& kernel, std::ostream* os) { *os << kernel.name; }
}  // namespace tf1::model

namespace tf1::test {
namespace {

using model::KernelInfo;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

enum class Response { impulse, b0, a1 };

struct Record {
    const char* name;
    model::Coefficients c;
    Response response;
    std::size_t n;
    std::vector<double> (*input)(std::size_t n);
    bool banded;  // whether the plug-in chooses a band for it (checked, so that no case is vacuous)
};

// A PRBS of +-1, switching every 8 samples on average.
std::vector<double> prbs(std::size_t n) {
    std::vector<double> u(n);
    std::mt19937 rng(3);
    double level = 1.0;
    for (double& x : u) {
        if (rng() % 8 == 0) level = -level;
        x = level;
    }
    return u;
}

// Random values of many sizes and both signs.
std::vector<double> noise(std::size_t n) {
    std::vector<double> u(n);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> m(-1.0, 1.0);
    for (double& x : u) x = std::ldexp(m(rng), static_cast<int>(rng() % 9) - 4);
    return u;
}

// Zeros of both signs for the first 60%, then a step with noise.
std::vector<double> step_after_signed_zeros(std::size_t n) {
    std::vector<double> u = noise(n);
    for (std::size_t j = 0; j < n; ++j) u[j] = j < n * 3 / 5 ? (j % 3 == 0 ? 0.0 : -0.0) : 1.0 + 0.01 * u[j];
    return u;
}

std::vector<double> huge_first(std::size_t n) {
    std::vector<double> u = prbs(n);
    u[0] = 1e300;
    return u;
}

std::vector<double> infinity_early(std::size_t n) {
    std::vector<double> u = noise(n);
    u[10] = kInf;
    return u;
}

std::vector<double> nan_early(std::size_t n) {
    std::vector<double> u = noise(n);
    u[25] = -kNan;
    return u;
}

// Products that underflow, in the band as well as in the prefix.
std::vector<double> tiny(std::size_t n) {
    std::vector<double> u = noise(n);
    for (double& x : u) x *= 0x1p-1000;
    return u;
}

// Products that underflow in the prefix only.
std::vector<double> small(std::size_t n) {
    std::vector<double> u = prbs(n);
    for (double& x : u) x *= 0x1p-900;
    return u;
}

// Products that overflow: outputs that become infinite or NaN.
std::vector<double> enormous(std::size_t n) {
    std::vector<double> u = prbs(n);
    for (double& x : u) x *= 1e306;
    return u;
}

// An old stretch of ones, then zeros but for pairs (1, -1) whose terms
// cancel exactly in the response (w1 = w0): their outputs are exactly zero
// in the band, while the prefix holds a tiny nonzero remainder of the ones
// that decides them in the directed modes.
std::vector<double> cancelling_pairs_at(std::size_t n, std::size_t first) {
    std::vector<double> u(n, 0.0);
    for (std::size_t j = 0; j < 1500 && j < n; ++j) u[j] = 1.0;
    for (std::size_t m = first; m + 1 < n; m += 1000) u[m] = 1.0, u[m + 1] = -1.0;
    return u;
}

std::vector<double> cancelling_pairs(std::size_t n) { return cancelling_pairs_at(n, 1600); }

// The same pairs a sample later: their zero outputs stand in the other lanes
// of the vectors, so that every lane's check of the band is needed.
std::vector<double> cancelling_pairs_later(std::size_t n) { return cancelling_pairs_at(n, 1601); }

// Outputs with an exactly zero prefix whose band cancels to zero: a1 = 0
// leaves w = (1, 1, -0, +0, ...), and alternating inputs make every
// output 0 of a sign the rounding mode decides.
std::vector<double> alternating(std::size_t n) {
    std::vector<double> u(n);
    for (std::size_t j = 0; j < n; ++j) u[j] = j % 2 == 0 ? 1.0 : -1.0;
    return u;
}

const Record kRecords[] = {
    {"FastPolePrbs", {0.7, 0.3, -0.95}, Response::impulse, 200000, prbs, true},
    {"FastPolePrbsB0", {0.7, 0.3, -0.95}, Response::b0, 200000, prbs, true},
    {"FastPolePrbsA1", {0.7, 0.3, -0.95}, Response::a1, 200000, prbs, true},
    {"StepAfterSignedZeros", {1.5, -0.5, -0.9}, Response::impulse, 200000, step_after_signed_zeros, true},
    {"StepAfterSignedZerosA1", {1.5, -0.5, -0.9}, Response::a1, 200000, step_after_signed_zeros, true},
    {"NearPlusOne", {0.25, 0.5, -0.99}, Response::impulse, 100000, noise, true},
    {"NearMinusOne", {0.25, 0.5, 0.99}, Response::impulse, 100000, noise, true},
    {"NearMinusOneA1", {0.25, 0.5, 0.99}, Response::a1, 100000, noise, true},
    {"CloserToPlusOne", {0.25, 0.5, -0.99999}, Response::impulse, 20000, noise, false},
    {"AtPlusOne", {0.25, 0.5, -1.0}, Response::impulse, 20000, noise, false},
    {"AtMinusOne", {0.25, 0.5, 1.0}, Response::impulse, 20000, noise, false},
    {"NanPole", {0.25, 0.5, kNan}, Response::impulse, 5000, noise, false},
    {"HugeFirstInput", {0.7, 0.3, -0.95}, Response::impulse, 20000, huge_first, true},
    {"InfinityEarly", {0.7, 0.3, -0.9}, Response::impulse, 20000, infinity_early, true},
    {"NanEarly", {0.7, 0.3, -0.9}, Response::a1, 20000, nan_early, true},
    {"SubnormalProducts", {0.7, 0.3, -0.95}, Response::impulse, 20000, tiny, true},
    {"SubnormalPrefixProducts", {0.7, 0.3, -0.95}, Response::impulse, 100000, small, true},
    {"OverflowingProducts", {1e3, -2e3, -0.9}, Response::impulse, 20000, enormous, true},
    {"CancelToZero", {1.0, 0.5, -0.5}, Response::impulse, 60000, cancelling_pairs, true},
    {"CancelToZeroOneLater", {1.0, 0.5, -0.5}, Response::impulse, 60000, cancelling_pairs_later, true},
    {"ZeroPrefixCancelToZero", {1.0, 1.0, 0.0}, Response::impulse, 60000, alternating, true},
};

std::vector<double> response_of(const Record& r) {
    std::vector<double> w(r.n);
    const double e = model::pole_factor(r.c.a1);
    if (r.response == Response::impulse) model::write_impulse_response(r.c, w.data(), r.n);
    else if (r.response == Response::b0) model::write_b0_response(e, w.data(), r.n);
    else model::write_a1_response(r.c, e, w.data(), r.n);
    return w;
}

// The rows checked: the first ones, those around where the band starts
// (twice its lags and a block past them), the cancelling pairs and the rows
// their terms reach through the band, early specials, the last ones, and a
// spread in between.
std::vector<std::size_t> rows_of(std::size_t n, std::size_t lags, bool pairs = false) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < 40 && i < n; ++i) rows.push_back(i);
    for (const std::size_t at : {2 * lags, 2 * (lags + 48), 2 * (lags + 96), 2 * (lags + 192)})
        for (std::size_t d = 0; d < 100; d += 7) rows.push_back(at + d - 50);
    // The pairs' own rows and those their terms reach through the band.
    for (std::size_t m = 1600; m + 2 < n; m += 1000)
        for (std::size_t d = 0; d < (pairs ? 48u : 3u); ++d) rows.push_back(m + d);
    for (std::size_t i = n - 200; i < n; i += 3) rows.push_back(i);
    std::mt19937 rng(static_cast<unsigned>(n));
    for (int k = 0; k < 200; ++k) rows.push_back(rng() % n);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [n](std::size_t i) { return i >= n; }), rows.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

double literal_row(const std::vector<double>& w, const std::vector<double>& u, std::size_t i) {
    double s = 0.0;
    for (std::size_t j = 0; j <= i; ++j) s = w[i - j] * u[j] + s;
    return s;
}

// The literal sums of a record's rows in one rounding mode, formed once for
// all kernels.
struct Literal {
    std::vector<std::size_t> rows;
    std::vector<double> sums;
};

const Literal& literal_of(const Record& r, const RoundingMode& mode, std::size_t lags) {
    static std::map<std::pair<std::string, int>, Literal> cache;
    const auto key = std::make_pair(std::string(r.name), mode.fe);
    const auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    const ScopedRounding rounding(mode.fe);
    const std::vector<double> w = response_of(r), u = r.input(r.n);
    const bool pairs = r.input == cancelling_pairs || r.input == cancelling_pairs_later;
    Literal l{rows_of(r.n, lags, pairs), {}};
    for (const std::size_t i : l.rows) l.sums.push_back(literal_row(w, u, i));
    return cache.emplace(key, l).first->second;
}

class BandKernel : public ::testing::TestWithParam<KernelInfo> {
protected:
    void SetUp() override {
        if (!model::runs_here(GetParam())) GTEST_SKIP() << GetParam().name << " does not run on this processor";
    }
};

// Every record, every rounding mode, on one thread and split in parts:
// the chosen rows bit for bit (any NaN for a NaN: which NaN a sum of NaNs
// gives depends on the order of the adder's operands), the delayed output
// (the Jacobian's b1 column) from the same sums.
TEST_P(BandKernel, ChosenRowsOfLongRecordsAreTheLiteralSums) {
    for (const Record& r : kRecords) {
        for (const RoundingMode& mode : kRoundingModes) {
            const ScopedRounding rounding(mode.fe);
            const std::vector<double> w = response_of(r), u = r.input(r.n);
            const model::Band band = model::choose_band(model::pole_factor(r.c.a1), w.data(), r.n);
            ASSERT_EQ(band.lags > 0, r.banded) << r.name << " " << mode.name << ": lags " << band.lags;
            const Literal& want = literal_of(r, mode, band.lags);
            for (const unsigned parts : {1u, 5u}) {
                std::vector<double> out(r.n, std::nan("5")), later(r.n, std::nan("6"));
                model::convolve_in_parts(
                    GetParam().run,
                    {w.data(), u.data(), nullptr, out.data(), later.data(), r.n, band.lags, band.tail}, parts);
                for (std::size_t k = 0; k < want.rows.size(); ++k) {
                    const std::size_t i = want.rows[k];
                    ASSERT_TRUE(same_value(out[i], want.sums[k], NanMatch::any))
                        << r.name << " " << mode.name << " " << parts << " parts, row " << i << ": " << out[i]
                        << " for " << want.sums[k] << " (lags " << band.lags << ")";
                    if (i + 1 < r.n) {
                        const double delayed = 0.0 * u[i + 1] + want.sums[k];
                        ASSERT_TRUE(same_value(later[i + 1], delayed, NanMatch::any))
                            << r.name << " " << mode.name << " delayed row " << i + 1;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BandKernel, ::testing::ValuesIn(model::kKernels),
                         [](const auto& info) { return std::string(info.param.name); });

// The choice of the band: none where the pole does not decay or the record
// is too short to skip much; lags enough that every skipped value is tiny.
TEST(BandChoice, OnlyForDecayingResponsesAndLongRecords) {
    struct Case {
        double a1;
        std::size_t n;
        bool banded;
    } const cases[] = {
        {-0.95, 200000, true}, {0.95, 200000, true}, {-0.5, 2000, true}, {-0.95, 2000, false},
        {-1.0, 200000, false}, {1.0, 200000, false}, {-1.0000001, 200000, false}, {kNan, 200000, false},
        {kInf, 200000, false}, {0.0, 1000, true}, {-0.99999, 200000, false},
    };
    for (const Case& c : cases) {
        const model::Coefficients coef{1.0, 0.5, c.a1};
        std::vector<double> w(c.n);
        model::write_impulse_response(coef, w.data(), c.n);
        const model::Band band = model::choose_band(model::pole_factor(c.a1), w.data(), c.n);
        EXPECT_EQ(band.lags > 0, c.banded) << "a1 " << c.a1 << " n " << c.n;
        if (band.lags == 0) continue;
        double top = 0, tail = 0;
        for (std::size_t k = 0; k < c.n; ++k) {
            double& largest = k < band.lags ? top : tail;
            largest = std::max(largest, std::fabs(w[k]));
        }
        EXPECT_EQ(tail, band.tail) << "a1 " << c.a1;
        EXPECT_LE(tail, top * 0x1p-84 / static_cast<double>(c.n)) << "a1 " << c.a1;
    }
}

// Through the exported functions at n = 200,000 with the fast pole: the
// residual, and the Jacobian's three columns, at chosen rows against the
// literal sums of the responses each call leaves or implies.
TEST(BandCalls, LongCallsGiveTheLiteralSumsAtChosenRows) {
    const std::size_t n = 200000;
    const std::vector<double> u = prbs(n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = 0.25 * u[(i * 7) % n];
    const std::vector<double> params = {0.7, 0.3, -0.95};
    for (const RoundingMode& mode : {kRoundingModes[0], kRoundingModes[1]}) {
        const ScopedRounding rounding(mode.fe);
        const ModelOutput res = call_residual(3, params, u, y);
        const ModelOutput jac = call_jacobian(3, params, u);
        std::vector<double> b0(n);
        model::write_b0_response(model::pole_factor(params[2]), b0.data(), n);
        for (const std::size_t i : rows_of(n, 1400)) {
            EXPECT_TRUE(same_value(res.out[i], literal_row(res.work, u, i) - y[i], NanMatch::exact)) << mode.name << " residual " << i;
            EXPECT_TRUE(same_value(jac.out[i], literal_row(b0, u, i), NanMatch::exact)) << mode.name << " b0 " << i;
            const double b1 = i == 0 ? 0.0 * u[0] + 0.0 : 0.0 * u[i] + literal_row(b0, u, i - 1);
            EXPECT_TRUE(same_value(jac.out[n + i], b1, NanMatch::exact)) << mode.name << " b1 " << i;
            EXPECT_TRUE(same_value(jac.out[2 * n + i], literal_row(jac.work, u, i), NanMatch::exact)) << mode.name << " a1 " << i;
        }
    }
}

}  // namespace
}  // namespace tf1::test
