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

using model::Avx2Answer;

#if TF1_X86
int questions = 0;  // how often the chooser asked the processor
bool processor_says_yes() { return ++questions, true; }
bool processor_says_no() { return ++questions, false; }

struct Choice {
    std::size_t n, columns;
    Avx2Answer system;
    bool processor;  // the processor's answer, if asked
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
        {1, 1, Avx2Answer::yes, false, "SSE2", false},
        {avx2 - 1, 1, Avx2Answer::yes, false, "SSE2", false},
        {avx2 - 1, 3, Avx2Answer::yes, false, "SSE2", false},
        {avx2, 1, Avx2Answer::yes, false, "AVX2", false},
        {avx2, 2, Avx2Answer::yes, false, "AVX2", false},
        {1000, 3, Avx2Answer::yes, false, "AVX2", false},
        {100000, 1, Avx2Answer::yes, false, "AVX2", false},
        {avx2, 1, Avx2Answer::no, true, "SSE2", false},
        {100000, 3, Avx2Answer::no, true, "SSE2", false},
        // The system does not know: short calls run SSE2 without asking.
        {avx2, 1, Avx2Answer::unknown, true, "SSE2", false},
        {1000, 3, Avx2Answer::unknown, true, "SSE2", false},
    };
    // Long calls ask the processor, from the first length worth the question.
    for (const std::size_t columns : {1u, 2u, 3u}) {
        const std::size_t first = model::first_length_worth_a_question(columns);
        c.push_back({first - 1, columns, Avx2Answer::unknown, true, "SSE2", false});
        c.push_back({first, columns, Avx2Answer::unknown, true, "AVX2", true});
        c.push_back({first, columns, Avx2Answer::unknown, false, "SSE2", true});
        c.push_back({10 * first, columns, Avx2Answer::unknown, true, "AVX2", true});
    }
    return c;
}

TEST(KernelChoice, ByLengthAndAnswers) {
    for (const Choice& c : choices()) {
        questions = 0;
        const model::ConvolveKernel k = model::choose_convolve_kernel(
            c.n, c.columns, c.system, c.processor ? processor_says_yes : processor_says_no);
        const char* system = c.system == Avx2Answer::yes ? "yes" : c.system == Avx2Answer::no ? "no" : "unknown";
        EXPECT_EQ(name_of(k), c.kernel) << "n " << c.n << " columns " << c.columns << " system " << system
                                        << " processor " << c.processor;
        EXPECT_EQ(questions, c.asks ? 1 : 0) << "n " << c.n << " columns " << c.columns << " system " << system;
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

// Every call gets a kernel from the table, whatever the answers.
TEST(KernelChoice, AlwaysAKernelOfTheTable) {
    for (const Avx2Answer system : {Avx2Answer::yes, Avx2Answer::no, Avx2Answer::unknown}) {
        for (const std::size_t n : {1u, 2u, 15u, 16u, 17u, 300u, 5000u}) {
            const model::ConvolveKernel k = model::choose_convolve_kernel(n, 1, system, model::processor_avx2);
            bool found = false;
            for (const model::KernelInfo& info : model::kKernels) found = found || info.run == k;
            EXPECT_TRUE(found) << "n " << n;
        }
    }
}

}  // namespace
}  // namespace tf1::test
