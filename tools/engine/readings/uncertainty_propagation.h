// The quadratic form of first-order propagation, g^T C g, kept within the
// range of doubles for gradients far from order one.
#pragma once

#include <vector>

namespace tf1::engine {

// g^T C g on g divided by a power of two (exact) that brings its largest
// entry into [0.5, 1): the variance is scale^2 * form.  A gradient far from
// order one (1/(p ln(p)^2) of a pole p near 0, a time in seconds) would
// otherwise underflow or overflow in the products while the standard
// deviation, scale * sqrt(form), is a double.
struct ScaledVariance {
    double scale = 0, form = 0;
};
ScaledVariance scaled_variance(const std::vector<double>& gradient, const std::vector<double>& covariance);

}  // namespace tf1::engine
