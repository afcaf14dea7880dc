// The plain model (plain_model.h) on vectors: what every result is checked
// against.
#pragma once

#include <cstdint>
#include <vector>

namespace tf1::test {

struct ModelOutput {
    std::vector<double> work;  // the work region after the call
    std::vector<double> out;   // resid (n values) or jac (2n or 3n values)
};

ModelOutput reference_residual(std::int32_t npar, const std::vector<double>& params,
                               const std::vector<double>& u, const std::vector<double>& y);

ModelOutput reference_jacobian(std::int32_t npar, const std::vector<double>& params,
                               const std::vector<double>& u);

}  // namespace tf1::test
