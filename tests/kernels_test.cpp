// Every convolution kernel of the model's table, tested directly against
// the plain loop of the definition, with the kernel's name in each test's
// name.  A kernel this processor does not run is skipped, by name.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kernel_table.h"
#include "platform.h"
#include "support/bits.h"
#include "support/guarded_region.h"
#include "support/plain_model.h"
#include "support/random_cases.h"
#include "support/rounding.h"

#if TF1_X86
#include <xmmintrin.h>
#endif

namespace tf1::model {
// GoogleTest prints a parameter by its name (found through its namespace).
void PrintTo(const KernelInfo& kernel, std::ostream* os) { *os << kernel.name; }
}  // namespace tf1::model

namespace tf1::test {
namespace {

using model::ConvolveKernel;
using model::KernelInfo;

std::vector<double> convolve_with(ConvolveKernel kernel, const std::vector<double>& w,
                                  const std::vector<double>& u, const std::vector<double>* y) {
    std::vector<double> out(u.size(), std::nan("5"));
    kernel(w.data(), u.data(), y ? y->data() : nullptr, out.data(), u.size());
    return out;
}

// Compares the kernel with the plain loop on the same inputs, with and without y.
::testing::AssertionResult agrees_with_plain(const KernelInfo& kernel, const std::vector<double>& w,
                                              const std::vector<double>& u,
                                              const std::vector<double>& y) {
    for (const std::vector<double>* sub : {&y, static_cast<const std::vector<double>*>(nullptr)}) {
        ::testing::AssertionResult r = same_bits(convolve_with(kernel.run, w, u, sub),
                                                 convolve_with(plain::convolve, w, u, sub));
        if (!r) return r << " (n " << u.size() << (sub ? ", with y)" : ", without y)");
    }
    return ::testing::AssertionSuccess();
}

class ConvolutionKernel : public ::testing::TestWithParam<KernelInfo> {
protected:
    void SetUp() override {
        if (!model::runs_here(GetParam())) GTEST_SKIP() << GetParam().name << " does not run on this processor";
    }
};

TEST_P(ConvolutionKernel, MatchesPlainLoopForEveryShortLength) {
    RandomCases random(11);
    for (std::size_t n = 1; n <= 300; ++n)
        ASSERT_TRUE(agrees_with_plain(GetParam(), random.series(n, 0.0), random.series(n, 0.0),
                                       random.series(n, 0.0)));
}

TEST_P(ConvolutionKernel, MatchesPlainLoopForRandomLongLengths) {
    RandomCases random(12);
    std::mt19937 pick(12);
    for (int k = 0; k < 8; ++k) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(301, 5000)(pick);
        ASSERT_TRUE(agrees_with_plain(GetParam(), random.series(n, 0.0), random.series(n, 0.0),
                                       random.series(n, 0.0)));
    }
}

// Signed zeros, infinities, NaNs, subnormals and overflow, in every rounding mode.
TEST_P(ConvolutionKernel, MatchesPlainLoopWithSpecialValuesInEveryRoundingMode) {
    for (const RoundingMode& mode : kRoundingModes) {
        const ScopedRounding rounding(mode.fe);
        RandomCases random(13);
        std::mt19937 pick(13);
        for (int k = 0; k < 200; ++k) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, k < 150 ? 80 : 700)(pick);
            const double rate = k % 3 == 0 ? 0.3 : 0.03;
            ASSERT_TRUE(agrees_with_plain(GetParam(), random.series(n, rate), random.series(n, rate),
                                           random.series(n, rate)))
                << mode.name;
        }
        // A response that grows until it overflows.
        std::vector<double> w(600), u = random.series(600, 0.0), y = random.series(600, 0.0);
        w[0] = 1.0;
        for (std::size_t i = 1; i < w.size(); ++i) w[i] = w[i - 1] * -3.5;
        ASSERT_TRUE(agrees_with_plain(GetParam(), w, u, y)) << mode.name << " overflow";
    }
}

#if TF1_X86
// Flush-to-zero and denormals-are-zero, set by the caller, apply to every
// kernel alike.
TEST_P(ConvolutionKernel, MatchesPlainLoopWithFlushToZeroAndDenormalsAreZero) {
    const unsigned saved = _mm_getcsr();
    RandomCases random(14);
    for (const unsigned flags : {0x8000u, 0x0040u, 0x8040u}) {
        for (const std::size_t n : {1u, 7u, 33u, 64u, 129u, 400u}) {
            std::vector<double> w = random.series(n, 0.0), u = random.series(n, 0.0), y = random.series(n, 0.0);
            for (std::size_t i = 0; i < n; i += 3) {
                w[i] = std::ldexp(w[i], -1030);  // subnormal
                u[(i + 1) % n] = std::ldexp(u[(i + 1) % n], -1000);  // products underflow
            }
            _mm_setcsr(saved | flags);
            const ::testing::AssertionResult r = agrees_with_plain(GetParam(), w, u, y);
            _mm_setcsr(saved);
            ASSERT_TRUE(r) << "mxcsr flags " << flags;
        }
    }
}
#endif

// w, u, y and out each against a guard page, at every length up to past
// several multiples of every kernel's block size.
TEST_P(ConvolutionKernel, StaysInsideItsArrays) {
    RandomCases random(15);
    for (std::size_t n = 1; n <= 300; ++n) {
        const std::vector<double> w = random.series(n, 0.0), u = random.series(n, 0.0), y = random.series(n, 0.0);
        const std::vector<double> want = convolve_with(plain::convolve, w, u, &y);
        for (const Flush flush : {Flush::end, Flush::start}) {
            GuardedArray<double> gw(n, flush), gu(n, flush), gy(n, flush), out(n, flush);
            gw.assign(w.data());
            gu.assign(u.data());
            gy.assign(y.data());
            gw.set_access(Access::read_only);
            gu.set_access(Access::read_only);
            gy.set_access(Access::read_only);
            GetParam().run(gw.data(), gu.data(), gy.data(), out.data(), n);
            ASSERT_TRUE(same_bits(std::vector<double>(out.data(), out.data() + n), want)) << "n " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvolutionKernel, ::testing::ValuesIn(model::kKernels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tf1::test
