/*
 * Lays out one block for the plug-in, calls its residual or Jacobian function and returns the work
 * region together with the output. Both public functions go through the same helper.
 */
#include "calls.h"

#include <cmath>

#include "plugin.h"

namespace tf1::test {
namespace {

ModelOutput call(bool jacobian, std::int32_t npar, const std::vector<double>& params,
                 const std::vector<double>& u, const std::vector<double>& y) {
    const std::size_t n = u.size();
    // Three runs of n values: u, y and the work region, which stays NaN until the plug-in writes
    // it. y must be as long as u.
    std::vector<double> data(3 * n, std::nan("7"));
    std::copy(u.begin(), u.end(), data.begin());
    std::copy(y.begin(), y.end(), data.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double> out(output_size(jacobian, npar, n), std::nan("9"));
    const std::int32_t nobs = static_cast<std::int32_t>(n);
    (jacobian ? plugin().jacobian : plugin().residual)(&nobs, &npar, params.data(), data.data(),
                                                       out.data());
    return {std::vector<double>(data.begin() + static_cast<std::ptrdiff_t>(2 * n), data.end()), out};
}

}  // namespace

ModelOutput call_residual(std::int32_t npar, const std::vector<double>& params,
                          const std::vector<double>& u, const std::vector<double>& y) {
    return call(false, npar, params, u, y);
}

ModelOutput call_jacobian(std::int32_t npar, const std::vector<double>& params,
                          const std::vector<double>& u) {
    // The observations are all NaN, so a Jacobian that used them would show it in its results.
    return call(true, npar, params, u, std::vector<double>(u.size(), std::nan("3")));
}

}  // namespace tf1::test
