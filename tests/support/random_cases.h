// Random calls for differential testing: ordinary values mixed with the
// special ones (signed zeros, infinities, NaNs, subnormals, huge values) and
// poles outside the unit circle whose responses overflow.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tf1::test {

struct RandomCase {
    std::int32_t npar;
    std::vector<double> params;
    std::vector<double> u;
    std::vector<double> y;
};

class RandomCases {
public:
    explicit RandomCases(std::uint64_t seed) : rng_(seed) {}
    // n is drawn from [1, max_n], mostly small.
    RandomCase next(std::size_t max_n);
    // The same with n samples.
    RandomCase of_length(std::size_t n);
    std::vector<double> series(std::size_t n, double special_rate);
    double value(double special_rate);

private:
    std::mt19937_64 rng_;
};

}  // namespace tf1::test
