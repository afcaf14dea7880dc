/*
 * Adapts the pointer-based plain model to vectors by building its argument block, calling it, and
 * returning the output with a copy of the work region.
 */
#include "reference_model.h"

#include <cstddef>

#include "plain_model.h"

namespace tf1::test {
namespace {

using PlainFn = void (*)(const std::int32_t*, const std::int32_t*, const double*, double*, double*);

// y must be as long as u, because the model finds the work region at offset 2n. An empty u gives
// empty results.
ModelOutput run(PlainFn fn, std::size_t columns, std::int32_t npar, const std::vector<double>& params,
                const std::vector<double>& u, const std::vector<double>& y) {
    const std::size_t n = u.size();
    std::vector<double> data(u);
    data.insert(data.end(), y.begin(), y.end());
    data.resize(3 * n);
    std::vector<double> out(columns * n);
    const std::int32_t nobs = static_cast<std::int32_t>(n);
    fn(&nobs, &npar, params.data(), data.data(), out.data());
    return {std::vector<double>(data.begin() + static_cast<std::ptrdiff_t>(2 * n), data.end()), out};
}

}  // namespace

ModelOutput reference_residual(std::int32_t npar, const std::vector<double>& params,
                               const std::vector<double>& u, const std::vector<double>& y) {
    return run(plain::residual, 1, npar, params, u, y);
}

ModelOutput reference_jacobian(std::int32_t npar, const std::vector<double>& params,
                               const std::vector<double>& u) {
    // The column count follows the model's own rule that only 2 means two parameters; the zeros
    // just hold y's place.
    return run(plain::jacobian, npar == 2 ? 2 : 3, npar, params, u, std::vector<double>(u.size(), 0.0));
}

}  // namespace tf1::test
