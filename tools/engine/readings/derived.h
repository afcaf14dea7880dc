// What is read off the estimate (pole, DC gain, time constant), each with
// its standard deviation by first-order propagation of the parameters'
// covariance: var f = g^T C g, g the gradient of f at the estimate.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/form.h"

namespace tf1::engine {

// The parameters as a triple (b0, b1, a1); b1 = 0 in the two-parameter form.
struct Coefficients {
    double b0 = 0, b1 = 0, a1 = 0;
};
Coefficients coefficients_of(Form form, const std::vector<double>& params);

// d/db0, d/db1, d/da1.  In the two-parameter form the b1 entry is unused.
using Gradient = std::array<double, 3>;

struct Uncertain {
    std::optional<double> value;   // none when it does not exist or is not finite
    std::optional<double> sd;      // standard deviation; none without a covariance
    std::string reason;            // why there is no value, when there is none
};

// sqrt(g^T C g) with C the form's p by p covariance (empty: singular);
// none when not finite.
std::optional<double> propagated_stderr(Form form, const Gradient& g, const std::vector<double>& covariance);

// uncertain() for a quantity in seconds, linear in Ts, with gradient(c, Ts):
// the gradient is taken at Ts divided by a power of two (exact) and the
// standard deviation multiplied back, so that neither overflows at a Ts near
// the largest double.
Uncertain uncertain_in_seconds(Form form, double value, Gradient (*gradient)(const Coefficients&, double),
                               const Coefficients& c, double ts, const std::vector<double>& covariance,
                               const std::string& reason_if_not_finite);

// The pole -a1, the DC gain (b0 + b1)/(1 + a1), the time constant -Ts/ln(-a1).
Gradient pole_gradient();
Gradient dc_gain_gradient(const Coefficients& c);
Gradient time_constant_gradient(const Coefficients& c, double ts);

struct DerivedQuantities {
    Uncertain pole, dc_gain;
    std::optional<Uncertain> time_constant;  // with a sample time
};

DerivedQuantities derived_quantities(Form form, const std::vector<double>& params,
                                     const std::vector<double>& covariance, std::optional<double> sample_time);

// A value with its gradient turned into an Uncertain (value none if not finite).
Uncertain uncertain(Form form, double value, const Gradient& g, const std::vector<double>& covariance,
                    const std::string& reason_if_not_finite);

}  // namespace tf1::engine
