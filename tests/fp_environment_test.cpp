// The caller's floating-point control state -- rounding mode, exception
// masks, flush-to-zero -- is exactly as the caller left it after each call.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "support/calls.h"
#include "support/random_cases.h"
#include "support/rounding.h"

namespace tf1::test {
namespace {

#if defined(__i386__) || defined(__x86_64__)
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

TEST(FpEnvironment, ControlStateIsLeftAsTheCallerSetIt) {
    RandomCases random(5);
    const unsigned saved = _mm_getcsr();
    for (const RoundingMode& mode : kRoundingModes) {
        for (const unsigned extra : {0u, 0x8040u /* FTZ and DAZ */}) {
            const ScopedRounding rounding(mode.fe);
            _mm_setcsr(_mm_getcsr() | extra);
            const ControlState before = control_state();
            const RandomCase c = random.next(200);
            call_residual(c.npar, c.params, c.u, c.y);
            call_jacobian(c.npar, c.params, c.u);
            EXPECT_EQ(control_state(), before) << mode.name << " extra " << extra;
            _mm_setcsr(saved);
        }
    }
}
#endif

}  // namespace
}  // namespace tf1::test
