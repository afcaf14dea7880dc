// Standard deviations of what is read off the model (pole, DC gain, time
// constant) from a covariance of the parameters, by first-order
// propagation: sqrt(g^T C g), g the gradient of the quantity.
#pragma once

#include <optional>
#include <vector>

#include "core/form.h"

namespace tf1::engine {

struct DerivedStderr {
    std::optional<double> pole, dc_gain, time_constant;  // absent where the quantity is not defined
};

// g^T C g on g divided by a power of two (exact) that brings its largest
// entry into [0.5, 1): the variance is scale^2 * form.  A gradient far from
// order one (1/(p ln(p)^2) of a pole p near 0, a time in seconds) would
// otherwise underflow or overflow in the products while the standard
// deviation, scale * sqrt(form), is a double.
struct ScaledVariance {
    double scale = 0, form = 0;
};
ScaledVariance scaled_variance(const std::vector<double>& gradient, const std::vector<double>& covariance);

// covariance: p by p in parameter order; sample_time: for the time constant.
DerivedStderr derived_stderr(Form form, const std::vector<double>& params, const std::vector<double>& covariance,
                             std::optional<double> sample_time);

}  // namespace tf1::engine
