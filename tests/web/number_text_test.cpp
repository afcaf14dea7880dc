// The engine's numbers as text in WebAssembly, where its libc++ has no
// from_chars or to_chars for doubles (core/double_chars.h stands in): read
// and written as the command does them with libstdc++'s, the same double
// bit for bit, the same refusals at the ends of the range and the same
// shortest text.  The expected columns were printed by libstdc++ 12.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/numbers.h"

namespace {

enum Answer { refused, read, beyond_range };

struct Case {
    const char* text;
    Answer answer;
    std::uint64_t bits;  // of the value read
};

const Case kCases[] = {
    {"1e400", beyond_range, 0},
    {"-1e400", beyond_range, 0},
    {"1e-400", beyond_range, 0},
    {"-1e-400", beyond_range, 0},
    {"2.4703282292062327e-324", beyond_range, 0},  // just under half the least subnormal: zero
    {"2.4703282292062328e-324", read, 0x0000000000000001},
    {"4e-324", read, 0x0000000000000001},
    {"1e-310", read, 0x000012688b70e62b},
    {"2.2250738585072011e-308", read, 0x000fffffffffffff},
    {"0e500", read, 0},
    {"-0.000e-999", read, 0x8000000000000000},
    {"1.7976931348623158e308", read, 0x7fefffffffffffff},
    {"1.7976931348623159e308", beyond_range, 0},  // rounds up past the largest double
    {"-1.7976931348623159e308", beyond_range, 0},
    {"inf", read, 0x7ff0000000000000},
    {"-Infinity", read, 0xfff0000000000000},
    {"nan", read, 0x7ff8000000000000},
    {"nan(123)", read, 0x7ff8000000000000},
    {"0.1", read, 0x3fb999999999999a},
    {"3.14159", read, 0x400921f9f01b866e},
    {".5", read, 0x3fe0000000000000},
    {"5.", read, 0x4014000000000000},
    {"+1e+5", read, 0x40f86a0000000000},
    {"1E-5", read, 0x3ee4f8b588e368f1},
    {"123456789012345678901234567890", read, 0x45f8ee90ff6c373e},
    {"0.30000000000000004", read, 0x3fd3333333333334},
    {"9007199254740993", read, 0x4340000000000000},  // halfway: to even
    {"1e", refused, 0},
    {"0x1p3", refused, 0},
    {"12abc", refused, 0},
    {"", refused, 0},
    {"-", refused, 0},
    {"++1", refused, 0},
    {" 1", refused, 0},
};

TEST(NumberReader, AnswersAsTheCommandDoes) {
    for (const Case& c : kCases) {
        const std::optional<double> v = tf1::engine::parse_double(c.text);
        EXPECT_EQ(v.has_value(), c.answer == read) << c.text;
        if (v && c.answer == read) EXPECT_EQ(std::bit_cast<std::uint64_t>(*v), c.bits) << c.text;
        EXPECT_EQ(tf1::engine::beyond_double_range(c.text), c.answer == beyond_range) << c.text;
    }
}

struct Written {
    double x;
    const char* text;
};

const Written kWritten[] = {
    {1e300, "1e+300"},
    {1.5e-7, "1.5e-07"},
    {123000, "123000"},
    {1e5, "1e+05"},  // shorter than 100000
    {1e-4, "1e-04"},
    {123456789012345678.0, "123456789012345680"},  // a whole number: all its digits
    {0x1p62, "4611686018427387904"},
    {0x1.fffffffffffffp61, "4611686018427387392"},
    {0x1p-1074, "5e-324"},
    {0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
    {-0.0, "-0"},
    {0.1, "0.1"},
    {0.3, "0.3"},
    {2.0 / 3.0, "0.6666666666666666"},
    {100, "100"},
    {1e21, "1e+21"},
    {1e23, "1e+23"},
    {12345.678, "12345.678"},
    {9.5e-5, "9.5e-05"},
    {0x1p-1022, "2.2250738585072014e-308"},
    {0x1p-44, "5.684341886080802e-14"},
    // Powers of two whose nearest 16-digit decimal falls outside the
    // narrower half-interval below them: the next one up reads back.
    {0x1p+803, "5.334411546303884e+241"},
    {0x1p+976, "6.386688990511104e+293"},
    {0x1p-1008, "3.645561009778199e-304"},
    {0x1p-911, "5.776622002767455e-275"},
    {-HUGE_VAL, "-inf"},
};

TEST(NumberWriter, WritesAsTheCommandDoes) {
    for (const Written& w : kWritten) EXPECT_EQ(tf1::engine::format_double(w.x), w.text) << w.text;
}

}  // namespace
