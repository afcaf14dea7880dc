// The offsets of the three series are formed in pointer-width arithmetic:
// with a 32-bit int, 2n would overflow for n > 1,073,741,823 and the work
// region would land before the data block.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "call_frame.h"

namespace tf1::module {
namespace {

#if UINTPTR_MAX > 0xffffffffu
TEST(CallFrame, OffsetsOfLargeCountsDoNotWrap) {
    double block[3] = {0, 0, 0};
    const double params[3] = {1, 2, 3};
    for (const std::int32_t n : {715827883, 1073741824, INT_MAX}) {
        const std::int32_t npar = 3;
        EXPECT_EQ(read_sample_count(&n), static_cast<std::size_t>(n));
        const CallFrame f = read_call_frame(read_sample_count(&n), &npar, params, block);
        const auto offset = [&](const double* p) {
            return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(block);
        };
        EXPECT_EQ(f.n, static_cast<std::size_t>(n));
        EXPECT_EQ(offset(f.y), static_cast<std::uintptr_t>(n) * sizeof(double));
        EXPECT_EQ(offset(f.w), 2 * static_cast<std::uintptr_t>(n) * sizeof(double));
    }
}
#endif

TEST(CallFrame, UnpacksBothForms) {
    double block[3];
    const double params[3] = {1.5, 2.5, 3.5};
    const std::int32_t n = 1, two = 2, three = 7;
    const CallFrame a = read_call_frame(read_sample_count(&n), &two, params, block);
    EXPECT_EQ(a.form, model::Form::two_parameter);
    EXPECT_EQ(a.coefficients.b0, 1.5);
    EXPECT_EQ(a.coefficients.a1, 2.5);
    EXPECT_FALSE(std::signbit(a.coefficients.b1));
    EXPECT_EQ(a.coefficients.b1, 0.0);
    const CallFrame b = read_call_frame(read_sample_count(&n), &three, params, block);
    EXPECT_EQ(b.form, model::Form::three_parameter);
    EXPECT_EQ(b.coefficients.b1, 2.5);
    EXPECT_EQ(b.coefficients.a1, 3.5);
}

}  // namespace
}  // namespace tf1::module
