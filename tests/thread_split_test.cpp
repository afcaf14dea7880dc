// How a call's outputs are split among threads, and how many threads: the
// reading of TF1_THREADS, the balance of the parts, and the limits; and how
// the threads of a call run its parts.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "kernel_table.h"
#include "output_split.h"
#include "thread_request.h"
#include "threads.h"

namespace tf1::test {
namespace {

using model::kMaxThreads;

TEST(ThreadRequest, DigitsAreACountAndAnythingElseIsOneThread) {
    struct Case {
        const char* text;
        unsigned threads;  // 0: one per processor
    } const cases[] = {
        {nullptr, 1}, {"", 1}, {"1", 1}, {"2", 2}, {"7", 7}, {"0", 0}, {"00", 0}, {"007", 7},
        {"256", 256}, {"257", kMaxThreads}, {"99999", kMaxThreads},
        {"99999999999999999999999999999", kMaxThreads},  // saturates, does not wrap
        {"4294967298", kMaxThreads},                     // 2^32 + 2
        {"abc", 1}, {"-3", 1}, {"+2", 1}, {" 4", 1}, {"4 ", 1}, {"3.5", 1}, {"4x", 1}, {"0x10", 1},
        {"0000000000000000000000000000007", 7},   // 31 characters
        {"00000000000000000000000000000007", 1},  // 32: too long to be a count
    };
    for (const Case& c : cases)
        EXPECT_EQ(model::read_thread_request(c.text), c.threads) << (c.text ? c.text : "(not set)");
}

TEST(ThreadCount, TheRequestWithinTheLimitsOfTheCall) {
    const double many = 1e12;  // terms: enough for any count
    EXPECT_EQ(model::threads_for(many, 1, 15), 1u);
    EXPECT_EQ(model::threads_for(many, 7, 15), 7u);
    EXPECT_EQ(model::threads_for(many, 40, 15), 40u);  // more than processors: as asked
    EXPECT_EQ(model::threads_for(many, 0, 15), 15u);
    EXPECT_EQ(model::threads_for(many, 0, 1000), kMaxThreads);
    EXPECT_EQ(model::threads_for(many, kMaxThreads, 15), kMaxThreads);
    // Each thread gets at least kTermsPerThread terms.
    EXPECT_EQ(model::threads_for(3.5 * model::kTermsPerThread, 7, 15), 3u);
    EXPECT_EQ(model::threads_for(3.5 * model::kTermsPerThread, 0, 15), 3u);
    EXPECT_EQ(model::threads_for(1.99 * model::kTermsPerThread, 7, 15), 1u);
    EXPECT_EQ(model::threads_for(0, 7, 15), 1u);
}

std::uint64_t terms(std::size_t first, std::size_t last) {
    return (std::uint64_t{last} * (last + 1) - std::uint64_t{first} * (first + 1)) / 2;
}

// From 0 to n, never decreasing; every inner boundary a multiple of the
// kernels' whole blocks before n; every part's terms within one shift of a
// boundary (kWholeBlocks outputs of at most n terms each, twice) of an
// equal share.
TEST(OutputSplit, PartsHoldEqualTermsAndEndOnWholeBlocks) {
    for (const std::size_t n : {1u, 95u, 96u, 97u, 1000u, 6001u, 60000u, 1000000u, 2147483647u}) {
        for (const unsigned parts : {1u, 2u, 3u, 7u, 15u, 64u, 256u}) {
            const std::string where = "n " + std::to_string(n) + ", " + std::to_string(parts) + " parts";
            ASSERT_EQ(model::part_start(n, parts, 0), 0u) << where;
            ASSERT_EQ(model::part_start(n, parts, parts), n) << where;
            const double share = static_cast<double>(terms(0, n)) / parts;
            for (unsigned t = 0; t < parts; ++t) {
                const std::size_t a = model::part_start(n, parts, t), b = model::part_start(n, parts, t + 1);
                ASSERT_LE(a, b) << where << ", part " << t;
                const bool inner = t + 1 < parts;
                ASSERT_TRUE(!inner || b == 0 || (n - b) % model::kWholeBlocks == 0) << where << ", part " << t;
                const double slack = 2.0 * model::kWholeBlocks * static_cast<double>(n);
                ASSERT_NEAR(static_cast<double>(terms(a, b)), share, slack) << where << ", part " << t;
            }
        }
    }
}

// Equal rows would be far from equal work: with 2 parts of 60,000 outputs
// the first part ends near 42,426 (60,000 / sqrt 2), not 30,000.
TEST(OutputSplit, SplitsByAreaNotByRows) {
    const std::size_t middle = model::part_start(60000, 2, 1);
    EXPECT_NEAR(static_cast<double>(middle), 42426.0, model::kWholeBlocks);
}

// What the parts of one run_parts saw.  Each part waits until every part
// has started, so parts that run one after another on a thread (instead
// of at once, each on its own) are seen, and so are thread ids that could
// otherwise be reused.
struct PartsSeen {
    unsigned parts = 0, overflows_in = 0;
    std::atomic<unsigned> started{0};
    std::atomic<bool> all_met{true};
    std::atomic<unsigned> runs[64];
    std::thread::id ids[64];
};

void record_part(const void* job, unsigned t) {
    PartsSeen& seen = *const_cast<PartsSeen*>(static_cast<const PartsSeen*>(job));
    ++seen.runs[t];
    seen.ids[t] = std::this_thread::get_id();
    ++seen.started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.started.load() < seen.parts) {
        if (std::chrono::steady_clock::now() > deadline) {
            seen.all_met = false;
            break;
        }
        std::this_thread::yield();
    }
    if (t == seen.overflows_in) {
        volatile double big = 1e308;
        big = big * 10;  // raises the overflow flag in this thread's status
    }
}

// Every part runs once, part 0 on the calling thread and each other on a
// thread of its own, all at the same time, across the groups the caller
// starts them in; an exception flag raised on another thread ends in the
// caller's status.
TEST(RunParts, EachPartOnceOnAThreadOfItsOwnWithItsFlagsInTheCaller) {
    for (const unsigned parts : {1u, 2u, 7u, 8u, 9u, 16u, 17u, 40u}) {
        PartsSeen seen;
        seen.parts = parts;
        seen.overflows_in = parts - 1;
        for (auto& r : seen.runs) r = 0;
        std::feclearexcept(FE_ALL_EXCEPT);
        model::run_parts(record_part, &seen, parts);
        const bool overflow = std::fetestexcept(FE_OVERFLOW) != 0;
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_TRUE(seen.all_met) << parts << " parts did not all run at once";
        EXPECT_TRUE(overflow) << parts << " parts";
        EXPECT_EQ(seen.ids[0], std::this_thread::get_id()) << parts << " parts";
        for (unsigned t = 0; t < parts; ++t) {
            EXPECT_EQ(seen.runs[t].load(), 1u) << "part " << t << " of " << parts;
            for (unsigned other = 0; other < t; ++other)
                EXPECT_NE(seen.ids[t], seen.ids[other]) << "parts " << other << " and " << t << " of " << parts;
        }
        for (unsigned t = parts; t < 64; ++t) EXPECT_EQ(seen.runs[t].load(), 0u) << "part " << t << " of " << parts;
    }
}

TEST(RunParts, NoPartsRunNothing) {
    PartsSeen seen;
    seen.overflows_in = 99;
    for (auto& r : seen.runs) r = 0;
    model::run_parts(record_part, &seen, 0);
    for (const auto& r : seen.runs) EXPECT_EQ(r.load(), 0u);
}

}  // namespace
}  // namespace tf1::test
