// Calling the plug-in with ordinary arrays: builds the data block, fills the
// work region with junk first, and returns what the call left behind.
#pragma once

#include <cstdint>
#include <vector>

#include "reference_model.h"

namespace tf1::test {

// Number of output values a call writes: n, 2n or 3n.
inline std::size_t output_size(bool jacobian, std::int32_t npar, std::size_t n) {
    return jacobian ? (npar == 2 ? 2 : 3) * n : n;
}

ModelOutput call_residual(std::int32_t npar, const std::vector<double>& params,
                          const std::vector<double>& u, const std::vector<double>& y);

ModelOutput call_jacobian(std::int32_t npar, const std::vector<double>& params,
                          const std::vector<double>& u);

}  // namespace tf1::test
