// The step response of an estimate and its 95% band, from the plug-in: a
// unit-step input through the model gives the response as the residual
// against zeros, and the Jacobian of that residual gives its derivatives
// with respect to the parameters.
#pragma once

#include <vector>

#include "core/form.h"
#include "fit/plugin.h"

namespace tf1::engine {

struct StepResponse {
    std::vector<double> response;    // samples 0 .. length - 1 after the step
    std::vector<double> half_width;  // t * sqrt(diag(J C J^T)); empty without a covariance
    double widest = 0;               // the largest half_width
};

// Enough samples for the response to settle: about six time constants of a
// stable pole (at least 20, at most 5000); 50 for a pole on or outside the
// unit circle.
std::size_t step_response_length(const std::vector<double>& params);

// covariance: p by p, row-major (may be empty), held in units of
// 2^exponents (empty: the data's units; readings/derived.h, Covariances);
// t_quantile: the factor of the band's half-width per standard deviation.
StepResponse step_response(const Plugin& plugin, Form form, const std::vector<double>& params,
                           const std::vector<double>& covariance, double t_quantile, std::size_t length,
                           const std::vector<int>& exponents = {});

}  // namespace tf1::engine
