/*
 * Compares two vectors element by element and reports the first difference, with sizes checked
 * first so that indexing stays in range.
 */
#include "bits.h"

#include <cinttypes>
#include <cstdio>

namespace tf1::test {

::testing::AssertionResult same_bits(const std::vector<double>& actual,
                                     const std::vector<double>& expected,
                                     std::size_t exact_prefix) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "size " << actual.size() << ", expected " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // With exact_prefix 2, elements 0 and 1 must match even in their NaN bits; from element 2
        // on, any NaN will do.
        const NanMatch nan = i < exact_prefix ? NanMatch::exact : NanMatch::any;
        if (!same_value(actual[i], expected[i], nan)) {
            char text[160];
            // The hexadecimal bits tell apart NaNs that print alike.
            std::snprintf(text, sizeof text, "element %zu: %.17g (0x%016" PRIx64 "), expected %.17g (0x%016" PRIx64 ")",
                          i, actual[i], bits_of(actual[i]), expected[i], bits_of(expected[i]));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tf1::test
