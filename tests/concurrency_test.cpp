// Calls on distinct data blocks may run at once: several threads, each with
// its own block, get exactly the results of a sequential run.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel_table.h"
#include "support/bits.h"
#include "support/calls.h"
#include "support/random_cases.h"

namespace tf1::test {
namespace {

TEST(Concurrency, DistinctBlocksGiveSequentialResults) {
    constexpr int kThreads = 8, kCallsPerThread = 40;
    // Lengths for each kernel: SSE2 below the AVX2 kernel's first length,
    // AVX2 (where the processor has it) from there on.
    const std::size_t avx2 = model::kAvx2FromN;
    const std::size_t lengths[] = {1, avx2 - 1, avx2, avx2 + 13, 256, 700};
    RandomCases random(99);
    std::vector<RandomCase> cases;
    std::vector<ModelOutput> residuals, jacobians;
    for (int i = 0; i < kThreads * kCallsPerThread; ++i) {
        cases.push_back(random.of_length(lengths[static_cast<std::size_t>(i) % std::size(lengths)]));
        residuals.push_back(call_residual(cases.back().npar, cases.back().params, cases.back().u, cases.back().y));
        jacobians.push_back(call_jacobian(cases.back().npar, cases.back().params, cases.back().u));
    }

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kCallsPerThread; ++k) {
                const std::size_t i = static_cast<std::size_t>(t * kCallsPerThread + k);
                const RandomCase& c = cases[i];
                if (!same_bits(call_residual(c.npar, c.params, c.u, c.y).out, residuals[i].out, c.u.size()))
                    ++mismatches[static_cast<std::size_t>(t)];
                if (!same_bits(call_jacobian(c.npar, c.params, c.u).out, jacobians[i].out,
                               jacobians[i].out.size()))
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace tf1::test
