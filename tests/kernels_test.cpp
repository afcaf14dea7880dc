// Every convolution kernel of the model's table, tested directly against
// the plain loop of the definition, with the kernel's name in each test's
// name: over the whole series, over any range of outputs, split among
// threads, and with the convolution of the delayed series (the Jacobian's
// b1 column).  A kernel this processor does not run is skipped, by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convolve_in_parts.h"
#include "kernel_table.h"
#include "platform.h"
#include "threads.h"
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
    kernel({w.data(), u.data(), y ? y->data() : nullptr, out.data(), nullptr, u.size()}, 0, u.size());
    return out;
}

std::vector<double> plain_convolution(const std::vector<double>& w, const std::vector<double>& u,
                                      const std::vector<double>* y) {
    std::vector<double> out(u.size(), std::nan("5"));
    plain::convolve(w.data(), u.data(), y ? y->data() : nullptr, out.data(), u.size());
    return out;
}

// The series delayed by one sample: (+0.0, w[0], ..., w[n-2]).
std::vector<double> delayed(const std::vector<double>& w) {
    std::vector<double> d(w.size(), 0.0);
    for (std::size_t i = 1; i < w.size(); ++i) d[i] = w[i - 1];
    return d;
}

// Both outputs of a convolution with the delayed one, split into `parts`.
struct TwoColumns {
    std::vector<double> out, delayed;
};

TwoColumns convolve_in(ConvolveKernel kernel, unsigned parts, const std::vector<double>& w,
                       const std::vector<double>& u) {
    TwoColumns r{std::vector<double>(u.size(), std::nan("5")), std::vector<double>(u.size(), std::nan("6"))};
    model::convolve_in_parts(kernel, {w.data(), u.data(), nullptr, r.out.data(), r.delayed.data(), u.size()}, parts);
    return r;
}

// The kernel with the delayed output, in `parts`, against two plain loops,
// one of w and one of the delayed series, and against itself in one part.
// Which NaN a sum of two NaNs gives depends on the order in which the
// compiler hands the operands to the adder, so any NaN matches the plain
// loops; the same code in any number of parts gives the same NaNs too.
::testing::AssertionResult delayed_agrees_with_plain(const KernelInfo& kernel, unsigned parts,
                                                     const std::vector<double>& w, const std::vector<double>& u) {
    const TwoColumns got = convolve_in(kernel.run, parts, w, u);
    const std::string where = " (n " + std::to_string(u.size()) + ", " + std::to_string(parts) + " parts, ";
    ::testing::AssertionResult r = same_bits(got.out, plain_convolution(w, u, nullptr));
    if (!r) return r << where << "the series)";
    r = same_bits(got.delayed, plain_convolution(delayed(w), u, nullptr));
    if (!r) return r << where << "the delayed series)";
    if (parts == 1) return r;
    const TwoColumns one = convolve_in(kernel.run, 1, w, u);
    r = same_bits(got.out, one.out, u.size());
    if (!r) return r << where << "the series against one part)";
    r = same_bits(got.delayed, one.delayed, u.size());
    if (!r) return r << where << "the delayed series against one part)";
    return r;
}

unsigned all_processors() { return model::processor_count(); }

// Compares the kernel with the plain loop on the same inputs, with and without y.
::testing::AssertionResult agrees_with_plain(const KernelInfo& kernel, const std::vector<double>& w,
                                              const std::vector<double>& u,
                                              const std::vector<double>& y) {
    for (const std::vector<double>* sub : {&y, static_cast<const std::vector<double>*>(nullptr)}) {
        ::testing::AssertionResult r = same_bits(convolve_with(kernel.run, w, u, sub),
                                                 plain_convolution(w, u, sub));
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
        const std::vector<double> want = plain_convolution(w, u, &y);
        const std::vector<double> want_plain = plain_convolution(w, u, nullptr);
        const std::vector<double> want_delayed = plain_convolution(delayed(w), u, nullptr);
        for (const Flush flush : {Flush::end, Flush::start}) {
            GuardedArray<double> gw(n, flush), gu(n, flush), gy(n, flush), out(n, flush), out2(n, flush);
            gw.assign(w.data());
            gu.assign(u.data());
            gy.assign(y.data());
            gw.set_access(Access::read_only);
            gu.set_access(Access::read_only);
            gy.set_access(Access::read_only);
            GetParam().run({gw.data(), gu.data(), gy.data(), out.data(), nullptr, n}, 0, n);
            ASSERT_TRUE(same_bits(std::vector<double>(out.data(), out.data() + n), want)) << "n " << n;
            GetParam().run({gw.data(), gu.data(), nullptr, out.data(), out2.data(), n}, 0, n);
            ASSERT_TRUE(same_bits(std::vector<double>(out.data(), out.data() + n), want_plain)) << "n " << n;
            ASSERT_TRUE(same_bits(std::vector<double>(out2.data(), out2.data() + n), want_delayed))
                << "n " << n << ", delayed";
        }
    }
}

// Any range of outputs: the outputs of [0, n) cut at random points, each
// piece by a call of its own, are those of one call; nothing outside a
// range is written.
TEST_P(ConvolutionKernel, AnyRangeOfOutputsGivesTheSameBits) {
    RandomCases random(16);
    std::mt19937 pick(16);
    for (int k = 0; k < 300; ++k) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, k < 250 ? 200 : 3000)(pick);
        const std::vector<double> w = random.series(n, 0.05), u = random.series(n, 0.05), y = random.series(n, 0.05);
        std::vector<std::size_t> cuts{0, n};
        for (int c = 0; c < 3; ++c) cuts.push_back(std::uniform_int_distribution<std::size_t>(0, n)(pick));
        std::sort(cuts.begin(), cuts.end());
        std::vector<double> out(n, std::nan("5")), with_y(n, std::nan("5")), later(n, std::nan("6"));
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            std::vector<double> before(out);
            GetParam().run({w.data(), u.data(), nullptr, out.data(), later.data(), n}, cuts[c], cuts[c + 1]);
            GetParam().run({w.data(), u.data(), y.data(), with_y.data(), nullptr, n}, cuts[c], cuts[c + 1]);
            for (std::size_t i = 0; i < n; ++i) {
                const bool outside = i < cuts[c] || i >= cuts[c + 1];
                ASSERT_TRUE(!outside || same_value(out[i], before[i], NanMatch::exact)) << "written outside at " << i;
            }
        }
        ASSERT_TRUE(same_bits(out, plain_convolution(w, u, nullptr))) << "n " << n;
        ASSERT_TRUE(same_bits(with_y, plain_convolution(w, u, &y))) << "n " << n;
        ASSERT_TRUE(same_bits(later, plain_convolution(delayed(w), u, nullptr))) << "n " << n << ", delayed";
    }
}

// Split among 1, 2, 7 and all processors' threads (and more parts than
// outputs), with special values in every rounding mode: the same bits,
// both outputs.
TEST_P(ConvolutionKernel, SplitAmongThreadsGivesTheSameBitsInEveryRoundingMode) {
    for (const RoundingMode& mode : kRoundingModes) {
        const ScopedRounding rounding(mode.fe);
        RandomCases random(17);
        for (const std::size_t n : {1u, 2u, 5u, 33u, 97u, 250u, 1000u, 2900u}) {
            for (const double rate : {0.0, 0.03, 0.3}) {
                const std::vector<double> w = random.series(n, rate), u = random.series(n, rate);
                for (const unsigned p : {2u, 7u, all_processors()})
                    ASSERT_TRUE(delayed_agrees_with_plain(GetParam(), p, w, u)) << mode.name;
            }
        }
        const std::vector<double> w = random.series(200, 0.1), u = random.series(200, 0.1);
        ASSERT_TRUE(delayed_agrees_with_plain(GetParam(), 250, w, u)) << mode.name << ", more parts than outputs";
    }
}

// The delayed output's one extra term, +0.0 * u[i+1], is what the
// definition adds: it turns an infinite or NaN input into NaN, a finite
// negative input into -0.0 (which changes a zero sum in round-down), and
// keeps subnormal sums; each case in every rounding mode, at both ends of a
// vector block and in the scalar outputs.
TEST_P(ConvolutionKernel, DelayedOutputMatchesItsDefinitionOnSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double specials[] = {0.0, -0.0, 1.0, -1.0, inf, -inf, std::nan(""), -std::nan(""), tiny, -tiny,
                               std::ldexp(1.0, -1060), 1e308, -1e308};
    for (const RoundingMode& mode : kRoundingModes) {
        const ScopedRounding rounding(mode.fe);
        for (const std::size_t n : {1u, 2u, 3u, 4u, 9u, 33u, 70u}) {
            for (const double a : specials) {
                for (const double b : specials) {
                    // Zeros everywhere but for a few specials: zero sums whose
                    // sign the extra term decides.
                    std::vector<double> w(n, 0.0), u(n, b);
                    w[0] = a;
                    if (n > 3) w[n - 2] = -a, u[n / 2] = a;
                    ASSERT_TRUE(delayed_agrees_with_plain(GetParam(), 1, w, u))
                        << mode.name << " w0 " << a << " u " << b;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvolutionKernel, ::testing::ValuesIn(model::kKernels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tf1::test
