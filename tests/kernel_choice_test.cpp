// The chooser, given the system's and the processor's answers directly: the
// kernel it picks on either side of each length where the choice changes,
// and whether it asks the processor (which costs microseconds) at all.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "kernel_table.h"
#include "platform.h"

namespace tf1::test {
namespace {

using model::FeatureAnswer;
using model::Needs;
using model::SystemAnswers;

#if TF1_X86
int questions = 0;  // how often the chooser asked the processor
// Processors with AVX2 and without AVX-512, with both, and with neither.
bool processor_says_yes(Needs needs) { return ++questions, needs != Needs::avx512; }
bool processor_says_all(Needs) { return ++questions, true; }
bool processor_says_no(Needs) { return ++questions, false; }

// The AVX2 answers of the system, AVX-512 unknown where it does not know
// AVX2 either, else "no".
SystemAnswers avx2_only(FeatureAnswer a) {
    return {a, a == FeatureAnswer::unknown ? FeatureAnswer::unknown : FeatureAnswer::no};
}

struct Choice {
    std::size_t n, columns;
    FeatureAnswer system;
    bool processor;  // the processor's answer about AVX2, if asked
    const char* kernel;
    bool asks;
};

std::string name_of(model::ConvolveKernel k) {
    for (const model::KernelInfo& info : model::kKernels)
        if (info.run == k) return info.name;
    return "a kernel not in the table";
}

std::vector<Choice> choices() {
    const std::size_t avx2 = model::kAvx2FromN;
    std::vector<Choice> c = {
        // The system knows: AVX2 from its length on, SSE2 below and where
        // the processor lacks it; the processor is never asked.
        {1, 1, FeatureAnswer::yes, false, "SSE2", false},
        {avx2 - 1, 1, FeatureAnswer::yes, false, "SSE2", false},
        {avx2 - 1, 3, FeatureAnswer::yes, false, "SSE2", false},
        {avx2, 1, FeatureAnswer::yes, false, "AVX2", false},
        {avx2, 2, FeatureAnswer::yes, false, "AVX2", false},
        {1000, 3, FeatureAnswer::yes, false, "AVX2", false},
        {100000, 1, FeatureAnswer::yes, false, "AVX2", false},
        {avx2, 1, FeatureAnswer::no, true, "SSE2", false},
        {100000, 3, FeatureAnswer::no, true, "SSE2", false},
        // The system does not know: short calls run SSE2 without asking.
        {avx2, 1, FeatureAnswer::unknown, true, "SSE2", false},
        {1000, 3, FeatureAnswer::unknown, true, "SSE2", false},
    };
    // Long calls ask the processor, from the first length worth the question.
    for (const std::size_t columns : {1u, 2u, 3u}) {
        const std::size_t first = model::first_length_worth_a_question(columns);
        c.push_back({first - 1, columns, FeatureAnswer::unknown, true, "SSE2", false});
        c.push_back({first, columns, FeatureAnswer::unknown, true, "AVX2", true});
        c.push_back({first, columns, FeatureAnswer::unknown, false, "SSE2", true});
        c.push_back({10 * first, columns, FeatureAnswer::unknown, true, "AVX2", true});
    }
    return c;
}

TEST(KernelChoice, ByLengthAndAnswers) {
    for (const Choice& c : choices()) {
        questions = 0;
        const model::ConvolveKernel k = model::choose_convolve_kernel(
            c.n, c.columns, avx2_only(c.system), c.processor ? processor_says_yes : processor_says_no);
        const char* system = c.system == FeatureAnswer::yes ? "yes" : c.system == FeatureAnswer::no ? "no" : "unknown";
        EXPECT_EQ(name_of(k), c.kernel) << "n " << c.n << " columns " << c.columns << " system " << system
                                        << " processor " << c.processor;
        // Where the system knows neither, a long call asks about AVX-512
        // first (these processors lack it), then about AVX2.
        const int asked = c.asks ? 2 : 0;
        EXPECT_EQ(questions, asked) << "n " << c.n << " columns " << c.columns << " system " << system;
    }
}

// AVX-512 where the system says so or, for long calls, the processor;
// from its length on, AVX2 below it.
TEST(KernelChoice, Avx512ByLengthAndAnswers) {
    const std::size_t from = model::kAvx512FromN;
    const std::size_t asked_from = model::first_length_worth_a_question(1);
    struct Case {
        std::size_t n;
        SystemAnswers system;
        bool (*processor)(Needs);
        const char* kernel;
        int questions;
    } const cases[] = {
        {from - 1, {FeatureAnswer::yes, FeatureAnswer::yes}, processor_says_no, "AVX2", 0},
        {from, {FeatureAnswer::yes, FeatureAnswer::yes}, processor_says_no, "AVX512", 0},
        {100000, {FeatureAnswer::yes, FeatureAnswer::yes}, processor_says_no, "AVX512", 0},
        {100000, {FeatureAnswer::yes, FeatureAnswer::no}, processor_says_all, "AVX2", 0},
        {100000, {FeatureAnswer::no, FeatureAnswer::no}, processor_says_all, "SSE2", 0},
        // Windows that knows AVX2 but not AVX-512: short calls take AVX2
        // without asking, long ones ask.
        {from, {FeatureAnswer::yes, FeatureAnswer::unknown}, processor_says_all, "AVX2", 0},
        {asked_from, {FeatureAnswer::yes, FeatureAnswer::unknown}, processor_says_all, "AVX512", 1},
        {asked_from, {FeatureAnswer::yes, FeatureAnswer::unknown}, processor_says_yes, "AVX2", 1},
        // Knowing neither: AVX-512 asked first, then AVX2.
        {asked_from, {FeatureAnswer::unknown, FeatureAnswer::unknown}, processor_says_all, "AVX512", 1},
        {asked_from, {FeatureAnswer::unknown, FeatureAnswer::unknown}, processor_says_yes, "AVX2", 2},
        {asked_from, {FeatureAnswer::unknown, FeatureAnswer::unknown}, processor_says_no, "SSE2", 2},
    };
    for (const Case& c : cases) {
        questions = 0;
        EXPECT_EQ(name_of(model::choose_convolve_kernel(c.n, 1, c.system, c.processor)), c.kernel) << "n " << c.n;
        EXPECT_EQ(questions, c.questions) << "n " << c.n << " " << c.kernel;
    }
}

// The lengths where the choice changes, as the table and the chooser agree
// on them: no shorter series is worth the question.
TEST(KernelChoice, FirstLengthWorthAQuestion) {
    for (const std::size_t columns : {1u, 2u, 3u}) {
        const std::size_t n = model::first_length_worth_a_question(columns);
        EXPECT_GE(model::convolution_terms(n, columns), model::kTermsWorthAQuestion);
        EXPECT_LT(model::convolution_terms(n - 1, columns), model::kTermsWorthAQuestion);
    }
    EXPECT_EQ(model::first_length_worth_a_question(1), 2236u);
}
#endif

#if TF1_WASM_SIMD128
// The page's build runs its SIMD kernel at every length.
TEST(KernelChoice, WebAssemblyRunsItsSimdKernel) {
    for (const std::size_t n : {1u, 2u, 15u, 16u, 17u, 300u, 200000u})
        EXPECT_EQ(model::choose_convolve_kernel(n, 3), model::convolve_wasm_simd128) << "n " << n;
}
#endif

// Every call gets a kernel from the table, whatever the answers.
TEST(KernelChoice, AlwaysAKernelOfTheTable) {
    for (const FeatureAnswer system : {FeatureAnswer::yes, FeatureAnswer::no, FeatureAnswer::unknown}) {
        for (const std::size_t n : {1u, 2u, 15u, 16u, 17u, 300u, 5000u}) {
            const model::ConvolveKernel k =
                model::choose_convolve_kernel(n, 1, {system, system}, model::processor_has);
            bool found = false;
            for (const model::KernelInfo& info : model::kKernels) found = found || info.run == k;
            EXPECT_TRUE(found) << "n " << n;
        }
    }
}

}  // namespace
}  // namespace tf1::test
