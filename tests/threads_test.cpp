// Long calls split among threads on request (TF1_THREADS): the same bits as
// one thread, in both forms, for both functions, in every rounding mode;
// every value of the variable behaves; the caller's floating-point control
// state stays and its exception flags end as after a call on one thread.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "output_split.h"
#include "platform.h"
#include "support/bits.h"
#include "support/calls.h"
#include "support/environment.h"
#include "support/random_cases.h"
#include "support/rounding.h"
#include "threads.h"

#if TF1_X86
#include <xmmintrin.h>
#endif
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace tf1::test {
namespace {

// Long enough for the processors of this machine, 7 and 2 threads (each
// thread gets at least model::kTermsPerThread terms), and not a whole
// number of blocks.
constexpr std::size_t kLong = 11401;
static_assert(kLong * (kLong + 1) / 2 >= 16 * model::kTermsPerThread);
static_assert(kLong % 96 != 0);

const std::string all_threads = "0";

struct Results {
    ModelOutput residual, jacobian;
};

Results call_both(const RandomCase& c, const char* threads) {
    const ScopedEnvironment env("TF1_THREADS", threads);
    return {call_residual(c.npar, c.params, c.u, c.y), call_jacobian(c.npar, c.params, c.u)};
}

// Exactly the same outputs and work region, NaNs included.
::testing::AssertionResult same_results(const Results& got, const Results& want) {
    for (const auto& [a, b, what] : {std::tuple{&got.residual, &want.residual, "residual"},
                                     std::tuple{&got.jacobian, &want.jacobian, "jacobian"}}) {
        ::testing::AssertionResult r = same_bits(a->out, b->out, b->out.size());
        if (!r) return r << " (" << what << ")";
        r = same_bits(a->work, b->work, b->work.size());
        if (!r) return r << " (" << what << " work region)";
    }
    return ::testing::AssertionSuccess();
}

// Cases with ordinary values, with specials (signed zeros, infinities,
// NaNs, subnormals), and with a pole whose response overflows part-way.
std::vector<RandomCase> long_cases(std::int32_t npar) {
    RandomCases random(static_cast<std::uint64_t>(40 + npar));
    const std::size_t p = npar == 2 ? 2 : 3;
    std::vector<RandomCase> cases;
    for (const double rate : {0.0, 0.02}) {
        RandomCase c{npar, random.series(p, 0.0), random.series(kLong, rate), random.series(kLong, rate)};
        c.params.back() = -0.9995;
        cases.push_back(c);
    }
    RandomCase grows{npar, random.series(p, 0.0), random.series(kLong, 0.0), random.series(kLong, 0.0)};
    grows.params.back() = -1.3;  // overflows after about 2,700 samples, in the later threads' parts
    cases.push_back(grows);
    return cases;
}

TEST(Threads, OneTwoSevenAndAllThreadsGiveTheSameBitsInEveryRoundingMode) {
    for (const RoundingMode& mode : kRoundingModes) {
        const ScopedRounding rounding(mode.fe);
        for (const std::int32_t npar : {2, 3}) {
            const std::vector<RandomCase> cases = long_cases(npar);
            for (const RandomCase& c : cases) {
                const Results one = call_both(c, nullptr);
                if (&c == &cases[1]) {  // one thread is the definition (with special values)
                    ASSERT_TRUE(same_bits(one.jacobian.out, reference_jacobian(c.npar, c.params, c.u).out))
                        << mode.name << " npar " << npar;
                    ASSERT_TRUE(same_bits(one.residual.out, reference_residual(c.npar, c.params, c.u, c.y).out))
                        << mode.name << " npar " << npar;
                }
                for (const char* threads : {"1", "2", "7", all_threads.c_str()})
                    ASSERT_TRUE(same_results(call_both(c, threads), one))
                        << mode.name << " npar " << npar << " TF1_THREADS=" << threads;
            }
        }
    }
}

// Anything but a count or 0 means one thread; a count beyond what the
// call can use is cut down.  Each gives the bits of one thread.
TEST(Threads, EveryValueOfTheVariableGivesTheSameBits) {
    const RandomCase c = long_cases(3)[1];
    const Results one = call_both(c, nullptr);
    for (const char* threads : {"", "abc", "-3", "+2", " 4", "4 ", "3.5", "99999", "99999999999999999999999",
                                "0000000000000000000000000000000000007", "00"})
        EXPECT_TRUE(same_results(call_both(c, threads), one)) << "TF1_THREADS='" << threads << "'";
}

// A call split among threads raises in the caller exactly the exception
// flags the call raises on one thread, and leaves the caller's control
// state as it was.  Only the sums of the last outputs overflow, in the
// last thread's part: the responses and the caller's own part stay finite.
TEST(Threads, ExceptionFlagsAndControlStateAreThoseOfOneThread) {
    RandomCase c{3, {1.0, 0.5, -0.9995}, std::vector<double>(kLong, 0.5), std::vector<double>(kLong, 0.0)};
    for (std::size_t i = kLong - 100; i < kLong; ++i) c.u[i] = 1e308;
    for (const RoundingMode& mode : kRoundingModes) {
        const ScopedRounding rounding(mode.fe);
        int flags[2];
        for (const int t : {0, 1}) {
            const ScopedEnvironment env("TF1_THREADS", t == 0 ? "1" : "7");
#if TF1_X86
            const unsigned control = _mm_getcsr() & ~0x3fu;
#endif
            std::feclearexcept(FE_ALL_EXCEPT);
            call_jacobian(c.npar, c.params, c.u);
            call_residual(c.npar, c.params, c.u, c.y);
            flags[t] = std::fetestexcept(FE_ALL_EXCEPT);
#if TF1_X86
            EXPECT_EQ(_mm_getcsr() & ~0x3fu, control) << mode.name;
#endif
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_NE(flags[0] & FE_OVERFLOW, 0) << mode.name;
        EXPECT_EQ(flags[1], flags[0]) << mode.name;
    }
}

#if TF1_X86
// Flush-to-zero and denormals-are-zero, set by the caller, hold in every
// thread: the threads take the caller's control state, not their own
// system's default.
TEST(Threads, FlushToZeroAndDenormalsAreZeroHoldInEveryThread) {
    RandomCases random(44);
    RandomCase c{3, {1.0, 0.5, -0.9995}, random.series(kLong, 0.0), random.series(kLong, 0.0)};
    for (double& x : c.u) x = std::ldexp(x, -1060);  // subnormal: so are the products and sums
    const unsigned saved = _mm_getcsr();
    for (const unsigned extra : {0x8000u, 0x0040u, 0x8040u}) {
        _mm_setcsr(saved | extra);
        const Results one = call_both(c, nullptr);
        const Results seven = call_both(c, "7");
        _mm_setcsr(saved);
        EXPECT_TRUE(same_results(seven, one)) << "mxcsr " << extra;
    }
}
#endif

// The processors a call is split among (TF1_THREADS=0) are those this
// process may run on, as taskset, start /affinity or a job object leave
// them, not all the machine's.
TEST(Threads, ProcessorCountFollowsTheAffinityMask) {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const DWORD_PTR lowest = process & (~process + 1);
    if (!SetProcessAffinityMask(GetCurrentProcess(), lowest)) GTEST_SKIP() << "the mask cannot be set here";
    const unsigned on_one = model::processor_count();
    SetProcessAffinityMask(GetCurrentProcess(), process);
    EXPECT_EQ(on_one, 1u);
#elif defined(__linux__)
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned on_one = model::processor_count();
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(on_one, 1u);
#else
    GTEST_SKIP() << "no affinity mask here";
#endif
}

}  // namespace
}  // namespace tf1::test
