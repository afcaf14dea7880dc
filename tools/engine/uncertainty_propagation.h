// Standard deviations of what is read off the model (pole, DC gain, time
// constant) from a covariance of the parameters, by first-order
// propagation: sqrt(g^T C g), g the gradient of the quantity.
#pragma once

#include <optional>
#include <vector>

#include "form.h"

namespace tf1::engine {

struct DerivedStderr {
    std::optional<double> pole, dc_gain, time_constant;  // absent where the quantity is not defined
};

// covariance: p by p in parameter order; sample_time: for the time constant.
DerivedStderr derived_stderr(Form form, const std::vector<double>& params, const std::vector<double>& covariance,
                             std::optional<double> sample_time);

}  // namespace tf1::engine
