// Scaling by a power of two as a multiplication gives std::ldexp's bits for
// every exponent it takes (2^e normal) and falls back to ldexp beyond, in
// all four rounding modes: results that stay normal, that become subnormal
// (one rounding, where a two-step scaling would round twice), that
// underflow to zero or overflow, and the special values.
#include <gtest/gtest.h>

#include <cfenv>
#include <limits>
#include <vector>

#include "../support/bits.h"
#include "../support/rounding.h"
#include "core/power_of_two.h"

namespace tf1::engine {
namespace {

std::vector<double> values() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             1.5,
                             0.7,
                             -3.141592653589793,
                             1.0000000000000002,    // odd last bit: rounds when shifted into the subnormals
                             1.9999999999999998,
                             0x1.8000000000001p0,   // a tie and a bit after it
                             0x1.0000000000003p0,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             0x1.23456789abcdep-1030,  // subnormal
                             inf,
                             -inf,
                             std::numeric_limits<double>::quiet_NaN()};
    return v;
}

std::vector<int> exponents() {
    std::vector<int> e = {-2000, -1100, -1075, -1074, -1073, -1030, -1023, -1022, -1021, -60, -53, -52, -1,
                          0,     1,     2,     52,    53,    60,    1000,  1022,  1023,  1024,  1075,  2000};
    return e;
}

TEST(PowerOfTwo, MatchesLdexpInEveryRoundingMode) {
    for (const test::RoundingMode& mode : test::kRoundingModes) {
        const test::ScopedRounding rounding(mode.fe);
        for (const int e : exponents()) {
            std::vector<double> scaled = values();
            scale_by_power_of_two(scaled, e);
            for (std::size_t i = 0; i < scaled.size(); ++i) {
                volatile double x = values()[i];  // no folding at compile time, in round-to-nearest
                const double expected = std::ldexp(x, e);
                EXPECT_EQ(test::bits_of(times_power_of_two(x, e)), test::bits_of(expected)) << mode.name << " " << x << " e " << e;
                EXPECT_EQ(test::bits_of(scaled[i]), test::bits_of(expected)) << mode.name << " " << x << " e " << e;
            }
        }
    }
}

TEST(PowerOfTwo, IsTheExponentField) {
    EXPECT_EQ(power_of_two(0), 1.0);
    EXPECT_EQ(power_of_two(-1022), std::numeric_limits<double>::min());
    EXPECT_EQ(power_of_two(1023), std::ldexp(1.0, 1023));
    EXPECT_FALSE(power_of_two_is_normal(-1023));
    EXPECT_FALSE(power_of_two_is_normal(1024));
}

}  // namespace
}  // namespace tf1::engine
