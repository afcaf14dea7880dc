// The caller's floating-point control state -- rounding mode, exception
// masks, flush-to-zero, denormals-are-zero -- is exactly as the caller left
// it after each call, through every kernel the library chooses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel_table.h"
#include "platform.h"
#include "support/calls.h"
#include "support/random_cases.h"
#include "support/rounding.h"

#if TF1_X86
#include <xmmintrin.h>
#endif

namespace tf1::test {
namespace {

#if TF1_X86
struct ControlState {
    unsigned mxcsr;          // without the sticky status flags
    std::uint16_t x87_control;
    bool operator==(const ControlState&) const = default;
};

ControlState control_state() {
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return {_mm_getcsr() & ~0x3fu, cw};
}

// Lengths on either side of the AVX2 kernel's first length, and one long
// enough that the library asks the processor where the system cannot say.
std::vector<std::size_t> lengths() {
    return {1, model::kAvx2FromN - 1, model::kAvx2FromN, 200, model::first_length_worth_a_question(1)};
}

TEST(FpEnvironment, ControlStateIsLeftAsTheCallerSetIt) {
    RandomCases random(5);
    const unsigned saved = _mm_getcsr();
    for (const RoundingMode& mode : kRoundingModes) {
        for (const unsigned extra : {0u, 0x8040u /* FTZ and DAZ */}) {
            for (const std::size_t n : lengths()) {
                const ScopedRounding rounding(mode.fe);
                _mm_setcsr(_mm_getcsr() | extra);
                const ControlState before = control_state();
                const RandomCase c = random.of_length(n);
                call_residual(c.npar, c.params, c.u, c.y);
                call_jacobian(c.npar, c.params, c.u);
                const ControlState after = control_state();
                _mm_setcsr(saved);
                EXPECT_EQ(after, before) << mode.name << " extra " << extra << " n " << n;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace tf1::test
