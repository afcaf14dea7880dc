// Every array of the argument block placed flush against an inaccessible
// page: any read or write outside its extent faults.  The scalars and the
// parameter vector are read-only, so a write through them faults as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel_table.h"
#include "output_split.h"
#include "support/bits.h"
#include "support/calls.h"
#include "support/environment.h"
#include "support/guarded_region.h"
#include "support/plugin.h"
#include "support/random_cases.h"

namespace tf1::test {
namespace {

// Every length up to 1,000, past several blocks of every kernel and past
// each kernel's first length in the table; then around the lengths from
// which a call of one, two or three columns asks the processor (where the
// system cannot say whether AVX2 runs).
std::vector<std::size_t> sample_counts() {
    std::vector<std::size_t> counts;
    std::size_t longest_first = 0;
    for (const model::KernelInfo& k : model::kKernels) longest_first = std::max(longest_first, k.from_n);
    for (std::size_t n = 1; n <= std::max<std::size_t>(1000, 4 * longest_first); ++n) counts.push_back(n);
    for (const std::size_t columns : {1u, 2u, 3u}) {
        const std::size_t first = model::first_length_worth_a_question(columns);
        for (const std::size_t n : {first - 1, first, first + 25}) counts.push_back(n);
    }
    return counts;
}

struct Call {
    bool jacobian;
    std::int32_t npar;
};

// Runs one call with every array guarded; returns the work region and output.
ModelOutput guarded_call(const Call& call, const RandomCase& c, Flush flush) {
    const std::size_t n = c.u.size();
    GuardedArray<std::int32_t> nobs(1, flush), npar(1, flush);
    nobs[0] = static_cast<std::int32_t>(n);
    npar[0] = call.npar;
    nobs.set_access(Access::read_only);
    npar.set_access(Access::read_only);

    GuardedArray<double> params(c.params.size(), flush);
    params.assign(c.params.data());
    params.set_access(Access::read_only);

    GuardedArray<double> data(3 * n, flush);
    for (std::size_t i = 0; i < n; ++i) {
        data[i] = c.u[i];
        data[n + i] = c.y[i];
        data[2 * n + i] = -12345.0;
    }
    GuardedArray<double> out(output_size(call.jacobian, call.npar, n), flush);

    (call.jacobian ? plugin().jacobian : plugin().residual)(nobs.data(), npar.data(), params.data(),
                                                           data.data(), out.data());

    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(same_value(data[i], c.u[i], NanMatch::exact)) << "u changed at " << i;
        EXPECT_TRUE(same_value(data[n + i], c.y[i], NanMatch::exact)) << "y changed at " << i;
    }
    return {std::vector<double>(data.data() + 2 * n, data.data() + 3 * n),
            std::vector<double>(out.data(), out.data() + out.size())};
}

TEST(Bounds, EveryArrayAgainstAGuardPage) {
    RandomCases random(77);
    for (const std::size_t n : sample_counts()) {
        for (const Call call : {Call{false, 2}, Call{false, 3}, Call{true, 2}, Call{true, 3}}) {
            RandomCase c{call.npar, random.series(call.npar == 2 ? 2 : 3, 0.0), random.series(n, 0.0),
                         random.series(n, 0.0)};
            c.params.back() = 0.8;  // keep the responses finite
            const ModelOutput want = call.jacobian ? reference_jacobian(c.npar, c.params, c.u)
                                                   : reference_residual(c.npar, c.params, c.u, c.y);
            for (const Flush flush : {Flush::end, Flush::start}) {
                const ModelOutput got = guarded_call(call, c, flush);
                ASSERT_TRUE(same_bits(got.out, want.out))
                    << "n " << n << " npar " << call.npar << (call.jacobian ? " jacobian" : " residual");
                ASSERT_TRUE(same_bits(got.work, want.work, 1)) << "n " << n;
            }
        }
    }
}

// Calls split among threads stay inside the same arrays: each thread's
// range of outputs (and of the b1 column, one sample later) and nothing
// else.  Lengths on either side of a whole number of the kernels' blocks.
TEST(Bounds, CallsSplitAmongThreadsStayInsideTheirArrays) {
    RandomCases random(79);
    for (const std::size_t n : {11328u, 11329u, 11423u}) {
        ASSERT_GE(model::convolution_terms(n, 1), 7 * model::kTermsPerThread);
        for (const Call call : {Call{false, 2}, Call{false, 3}, Call{true, 2}, Call{true, 3}}) {
            RandomCase c{call.npar, random.series(call.npar == 2 ? 2 : 3, 0.0), random.series(n, 0.0),
                         random.series(n, 0.0)};
            c.params.back() = 0.999;
            const ModelOutput want = guarded_call(call, c, Flush::end);  // one thread
            for (const char* threads : {"7", "0"}) {
                const ScopedEnvironment env("TF1_THREADS", threads);
                for (const Flush flush : {Flush::end, Flush::start}) {
                    const ModelOutput got = guarded_call(call, c, flush);
                    ASSERT_TRUE(same_bits(got.out, want.out, want.out.size()))
                        << "n " << n << " npar " << call.npar << " TF1_THREADS=" << threads;
                    ASSERT_TRUE(same_bits(got.work, want.work, want.work.size())) << "n " << n;
                }
            }
        }
    }
}

// y is never read by the Jacobian: with its pages inaccessible the call
// still succeeds.  n is a whole number of pages so that y fills them exactly.
TEST(Bounds, JacobianNeverReadsObservations) {
    const std::size_t per_page = page_size() / sizeof(double);
    RandomCases random(78);
    for (const std::size_t pages : {1u, 2u, 3u}) {
        const std::size_t n = pages * per_page;
        for (const std::int32_t npar : {2, 3}) {
            const std::vector<double> params = npar == 2 ? std::vector<double>{1.5, -0.7}
                                                         : std::vector<double>{1.5, 0.25, -0.7};
            const std::vector<double> u = random.series(n, 0.0);
            GuardedArray<double> data(3 * n, Flush::start);
            for (std::size_t i = 0; i < n; ++i) data[i] = u[i];
            set_page_access(data.data() + n, n * sizeof(double), Access::none);
            std::vector<double> jac(output_size(true, npar, n));
            const std::int32_t nobs = static_cast<std::int32_t>(n);
            plugin().jacobian(&nobs, &npar, params.data(), data.data(), jac.data());
            EXPECT_TRUE(same_bits(jac, reference_jacobian(npar, params, u).out)) << "n " << n;
        }
    }
}

}  // namespace
}  // namespace tf1::test
