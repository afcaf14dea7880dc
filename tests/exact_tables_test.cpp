// The published tables of exact results, bit for bit, and the small cases
// that pin down the call frame.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/bits.h"
#include "support/calls.h"
#include "support/plugin.h"

namespace tf1::test {
namespace {

using V = std::vector<double>;
// From 2^53 on, neighbouring doubles are 2 apart, so in round-to-nearest two53 + 1 is a tie that
// goes back to two53. The OrderOfSum row relies on this.
constexpr double two53 = 9007199254740992.0;

// One call of the residual and its exact results: work is the impulse response w, with w[0] = b0,
// w[1] = b1 - a1*b0 and then w[i] = -a1*w[i-1]; resid is the convolution of w with u, less y.
struct ResidualRow {
    // Becomes part of the GoogleTest test name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::int32_t npar;
    // params is b0, b1, a1, or b0, a1 where npar is 2.
    V params, u, y, work, resid;
};

// Some rows fix the arithmetic as well as the formula. In OrderOfSum the last output is 0 only if
// the sum starts at u[0]: 1 + two53 rounds to two53, and -two53 cancels it; the opposite order
// gives 1. In ProductRounded the square of 1 + 2^-30 must lose its 2^-60 before -1 is added, so a
// fused multiply-add would not give 2^-29.
const ResidualRow kResidualRows[] = {
    {"ThreeParameter", 3, {1, 0.5, -0.5}, {1, 2, 0, -1}, {0.5, 3, 2, 1}, {1, 1, 0.5, 0.25}, {0.5, 0, 0.5, -0.75}},
    {"SelectorZero", 0, {1, 0.5, -0.5}, {1, 2, 0, -1}, {0.5, 3, 2, 1}, {1, 1, 0.5, 0.25}, {0.5, 0, 0.5, -0.75}},
    {"TwoParameter", 2, {2, 0.5}, {1, 1, 1}, {1, 1, 1}, {2, -1, 0.5}, {1, 0, 0.5}},
    {"OneSample", 2, {2, 0.5}, {3}, {1}, {2}, {5}},
    {"PoleAtZero", 3, {3, -2, 0}, {1, 1, 1}, {0, 0, 0}, {3, -2, 0}, {3, 1, 1}},
    {"Unstable", 3, {1, 0, -2}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 2, 4, 8, 16}, {1, 2, 4, 8, 16}},
    {"IntegratorZero", 3, {1, 1, -1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 2, 2, 2}, {1, 3, 5, 7}},
    {"OrderOfSum", 3, {1, 0, -1}, {1, two53, -two53}, {0, 0, 0}, {1, 1, 1}, {1, two53, 0}},
    {"ProductRounded", 3, {1 + 0x1p-30, -1, 0}, {1, 1 + 0x1p-30}, {0, 0}, {1 + 0x1p-30, -1}, {1 + 0x1p-30, 0x1p-29}},
    {"PoleMinusOne", 3, {1, 0.5, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, -0.5, 0.5, -0.5}, {1, -0.5, 0.5, -0.5}},
};

class ResidualTable : public ::testing::TestWithParam<ResidualRow> {};

TEST_P(ResidualTable, MatchesBitForBit) {
    const ResidualRow& row = GetParam();
    const ModelOutput got = call_residual(row.npar, row.params, row.u, row.y);
    // Passing the full length asks for an exact match of every element, NaNs included.
    EXPECT_TRUE(same_bits(got.work, row.work, row.work.size()));
    EXPECT_TRUE(same_bits(got.out, row.resid, row.resid.size()));
}

INSTANTIATE_TEST_SUITE_P(Published, ResidualTable, ::testing::ValuesIn(kResidualRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Here work is the derivative of the impulse response with respect to a1, and jac holds whole
// columns one after another: b0, b1, a1, or b0, a1 where npar is 2.
struct JacobianRow {
    const char* name;
    std::int32_t npar;
    V params, u, work, jac;
};

// In ThreeParameter the b0 column is 1, 2 - 0.5*1 = 1.5, -0.75, -0.625; the b1 column is the same
// delayed by one sample; the a1 column is work convolved with u, so its third value is -2*2 + -1*1
// = -5. With ImpulseInput the a1 column equals work itself.
const JacobianRow kJacobianRows[] = {
    {"ThreeParameter", 3, {2, 3, 0.5}, {1, 2, 0, -1}, {0, -2, -1, 1.5},
     {1, 1.5, -0.75, -0.625, 0, 1, 1.5, -0.75, 0, -2, -5, -0.5}},
    {"TwoParameter", 2, {4, -0.5}, {1, 1, 1}, {0, -4, -4}, {1, 1.5, 1.75, 0, -4, -8}},
    {"OneSample", 3, {2, 3, 0.5}, {5}, {0}, {5, 0, 0}},
    {"TwoSamples", 3, {2, 3, 0.5}, {1, 2}, {0, -2}, {1, 1.5, 0, 1, 0, -2}},
    {"PoleAtZero", 3, {2, 3, 0}, {1, 2, 0, -1}, {0, -2, -3, 0},
     {1, 2, 0, -1, 0, 1, 2, 0, 0, -2, -7, -6}},
    {"ImpulseInput", 3, {2, 3, 0.5}, {1, 0, 0, 0}, {0, -2, -1, 1.5},
     {1, -0.5, 0.25, -0.125, 0, 1, -0.5, 0.25, 0, -2, -1, 1.5}},
};

class JacobianTable : public ::testing::TestWithParam<JacobianRow> {};

TEST_P(JacobianTable, MatchesBitForBit) {
    const JacobianRow& row = GetParam();
    const ModelOutput got = call_jacobian(row.npar, row.params, row.u);
    EXPECT_TRUE(same_bits(got.work, row.work, row.work.size()));
    EXPECT_TRUE(same_bits(got.out, row.jac, row.jac.size()));
}

INSTANTIATE_TEST_SUITE_P(Published, JacobianTable, ::testing::ValuesIn(kJacobianRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Both functions, for the tests that treat them alike.
struct Function {
    const char* name;
    bool jacobian;
};
const Function kFunctions[] = {{"dllfunc1", false}, {"dlldfunc1", true}};

// The entry points take both counts by address, so the addresses of this function's own parameters
// are passed. data holds u, y and the work region, nobs values each.
void call_raw(bool jacobian, std::int32_t nobs, std::int32_t npar, const double* params,
              double* data, double* out) {
    (jacobian ? plugin().jacobian : plugin().residual)(&nobs, &npar, params, data, out);
}

TEST(CallFrame, NoSamplesWritesNothing) {
    const double params[3] = {2, 3, 0.5};
    for (const Function& f : kFunctions) {
        for (const std::int32_t npar : {2, 3}) {
            // INT_MIN is included because it has no positive counterpart and becomes a huge length
            // if converted to an unsigned type.
            for (const std::int32_t nobs : {0, -1, -3, INT_MIN}) {
                // NaNs with different payloads mark the two buffers, so a stray write shows even
                // if it stores another NaN.
                V data(12, std::nan("11")), out(12, std::nan("12"));
                call_raw(f.jacobian, nobs, npar, params, data.data(), out.data());
                EXPECT_TRUE(same_bits(data, V(12, std::nan("11")), 12)) << f.name << " nobs " << nobs;
                EXPECT_TRUE(same_bits(out, V(12, std::nan("12")), 12)) << f.name << " nobs " << nobs;
            }
        }
    }
}

// With nothing to compute the call reads nothing but nobs: the other four
// addresses may be null.
TEST(CallFrame, NoSamplesReadsOnlyTheCount) {
    for (const Function& f : kFunctions) {
        for (const std::int32_t nobs : {0, -1, INT_MIN}) {
            (f.jacobian ? plugin().jacobian : plugin().residual)(&nobs, nullptr, nullptr, nullptr, nullptr);
            // Getting here is the check: a read through a null address would have crashed the
            // test.
            SUCCEED() << f.name << " nobs " << nobs;
        }
    }
}

TEST(CallFrame, OneSampleWritesOnlyTheFirstSlots) {
    const double params[3] = {2, 3, 0.5};
    const double sentinel = std::nan("13");
    for (const Function& f : kFunctions) {
        for (const std::int32_t npar : {2, 3}) {
            // With one sample, u, y and work take one slot each, so index 2 is the only slot of
            // data the call may write.
            const V before = {5, 1, sentinel, sentinel, sentinel};
            V data = before, out(5, sentinel);
            call_raw(f.jacobian, 1, npar, params, data.data(), out.data());
            const std::size_t columns = f.jacobian ? (npar == 2 ? 2 : 3) : 1;
            // The equality checks both directions: slot 2 must have changed, and the others must
            // not.
            for (std::size_t i = 0; i < data.size(); ++i)
                EXPECT_EQ(i == 2, !same_value(data[i], before[i], NanMatch::exact)) << f.name << " data " << i;
            for (std::size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(i < columns, !same_value(out[i], sentinel, NanMatch::exact)) << f.name << " out " << i;
        }
    }
}

TEST(CallFrame, EverySelectorButTwoIsTheThreeParameterForm) {
    const V params = {0.75, -0.3, 0.6}, u = {1, -2, 0.5, 3, 0.25}, y = {0.1, 0.2, 0.3, 0.4, 0.5};
    const ModelOutput residual = call_residual(3, params, u, y);
    const ModelOutput jacobian = call_jacobian(3, params, u);
    // Only 2 is special; zero, negative and extreme selectors must neither fail nor be clamped to
    // it.
    for (const std::int32_t npar : {0, 1, -1, 4, 7, INT_MIN, INT_MAX}) {
        EXPECT_TRUE(same_bits(call_residual(npar, params, u, y).out, residual.out)) << npar;
        EXPECT_TRUE(same_bits(call_jacobian(npar, params, u).out, jacobian.out)) << npar;
    }
}

TEST(CallFrame, TwoParameterFormReadsTwoValuesAndUsesPositiveZeroForB1) {
    const V u = {1, -2, 0.5, 3}, y = {0.1, 0.2, 0.3, 0.4};
    // A third element is ignored; b1 = +0.0 matters where b1 - a1*b0 is a zero.
    const ModelOutput two = call_residual(2, {0.0, 0.5, 99.0}, u, y);
    // The same model with b1 written out as +0.0.
    const ModelOutput three = call_residual(3, {0.0, 0.0, 0.5}, u, y);
    EXPECT_TRUE(same_bits(two.work, three.work, u.size()));
    EXPECT_TRUE(same_bits(two.out, three.out, u.size()));
    // The sign of zero is the point: 0.0 - 0.0 is +0.0, while a b1 of -0.0, or plain -a1*b0, would
    // give -0.0.
    EXPECT_EQ(bits_of(two.work[1]), bits_of(0.0 - 0.5 * 0.0));
}

TEST(CallFrame, TwoParameterJacobianWritesExactlyTwoColumns) {
    const double params[2] = {1.5, -0.25};
    const double sentinel = std::nan("14");
    for (const std::size_t n : {1u, 2u, 5u, 33u}) {
        // There is room for a third column and four more values, so a column written by mistake
        // lands on sentinels and is seen.
        V data(3 * n, 0.5), jac(3 * n + 4, sentinel);
        call_raw(true, static_cast<std::int32_t>(n), 2, params, data.data(), jac.data());
        for (std::size_t i = 2 * n; i < jac.size(); ++i)
            ASSERT_TRUE(same_value(jac[i], sentinel, NanMatch::exact)) << "n " << n << " element " << i;
    }
}

TEST(CallFrame, WorkRegionAndObservationsOnEntryDoNotMatter) {
    const V params = {0.75, -0.3, 0.6}, u = {1, -2, 0.5, 3, 0.25, -1}, y = {1, 2, 3, 4, 5, 6};
    for (const Function& f : kFunctions) {
        V first;
        for (const double junk : {0.0, std::nan(""), -HUGE_VAL, 1e300}) {
            V data(u);
            data.insert(data.end(), y.begin(), y.end());
            // y only counts for the residual; the Jacobian never reads it.
            if (f.jacobian) std::fill(data.begin() + 6, data.begin() + 12, junk);
            data.insert(data.end(), 6, junk);
            V out(18);
            call_raw(f.jacobian, 6, 3, params.data(), data.data(), out.data());
            // The run with junk 0.0 sets the result that the later runs must repeat.
            if (first.empty()) first = out;
            // The residual fills only the first 6 of the 18 values; the rest stay at their initial
            // zero and compare equal.
            EXPECT_TRUE(same_bits(out, first, out.size())) << f.name << " junk " << junk;
        }
    }
}

TEST(CallFrame, FirstImpulseValueIsB0CopiedBitForBit) {
    // Values that a copy keeps but arithmetic may not: an operation quiets a signalling NaN, and
    // adding +0.0 to -0.0 gives +0.0 in round-to-nearest.
    for (const double b0 : {signalling_nan(), from_bits(0xfff8000000001234ULL), -0.0, 0x1p-1074}) {
        for (const std::int32_t npar : {2, 3}) {
            const ModelOutput got = call_residual(npar, {b0, 0.5, -0.5}, {0.0, 1.0}, {0.0, 0.0});
            EXPECT_EQ(bits_of(got.work[0]), bits_of(b0)) << "npar " << npar;
        }
    }
}

}  // namespace
}  // namespace tf1::test
