// Random calls against the plain reference, in every rounding mode, bit for
// bit (any NaN matches any NaN, except that w_0 is b0 copied exactly).
#include <gtest/gtest.h>

#include "support/bits.h"
#include "support/calls.h"
#include "support/random_cases.h"
#include "support/rounding.h"

namespace tf1::test {
namespace {

class Differential : public ::testing::TestWithParam<RoundingMode> {};

TEST_P(Differential, ResidualMatchesReference) {
    const ScopedRounding mode(GetParam().fe);
    RandomCases cases(0x5eed0001u + static_cast<unsigned>(GetParam().fe));
    for (int k = 0; k < 150; ++k) {
        const RandomCase c = cases.next(3000);
        const ModelOutput got = call_residual(c.npar, c.params, c.u, c.y);
        const ModelOutput want = reference_residual(c.npar, c.params, c.u, c.y);
        ASSERT_TRUE(same_bits(got.work, want.work, 1)) << "case " << k << " n " << c.u.size();
        ASSERT_TRUE(same_bits(got.out, want.out)) << "case " << k << " n " << c.u.size();
    }
}

TEST_P(Differential, JacobianMatchesReference) {
    const ScopedRounding mode(GetParam().fe);
    RandomCases cases(0x5eed0002u + static_cast<unsigned>(GetParam().fe));
    for (int k = 0; k < 150; ++k) {
        const RandomCase c = cases.next(3000);
        const ModelOutput got = call_jacobian(c.npar, c.params, c.u);
        const ModelOutput want = reference_jacobian(c.npar, c.params, c.u);
        ASSERT_TRUE(same_bits(got.work, want.work, 1)) << "case " << k << " n " << c.u.size();
        ASSERT_TRUE(same_bits(got.out, want.out)) << "case " << k << " n " << c.u.size();
    }
}

// The rounding mode really reaches the arithmetic of this program (and so
// of the reference): otherwise the tests above would compare in one mode only.
TEST_P(Differential, ModeTakesEffect) {
    const ScopedRounding mode(GetParam().fe);
    volatile double one = 1.0, tiny = 0x1p-60;
    const double up = one + tiny, down = -one - tiny;
    const bool round_up = GetParam().fe == FE_UPWARD, round_down = GetParam().fe == FE_DOWNWARD;
    EXPECT_EQ(up > 1.0, round_up);
    EXPECT_EQ(down < -1.0, round_down);
}

INSTANTIATE_TEST_SUITE_P(AllModes, Differential, ::testing::ValuesIn(kRoundingModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tf1::test
