// What is read off the estimate (pole, DC gain, time constant), each with
// its standard deviation by first-order propagation of the parameters'
// covariance: var f = g^T C g, g the gradient of f at the estimate.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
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

// The parameters' covariances, p by p row-major each (empty: none): the
// classical s^2 (J^T J)^-1 and the robust (HAC) sandwich.  With exponents,
// they are held in the fit's units (the data divided by powers of two,
// numerics/problem_scale.h): entry (i, j) in the data's units is the one held
// times 2^(exponents[i] + exponents[j]), which a double may not hold even
// where the standard deviations it gives do (y of order 2^600: a b0
// variance of order 2^1200).  Without, they are in the data's units.
struct Covariances {
    std::vector<double> classical, robust;
    std::vector<int> exponents;
    Covariances(std::vector<double> classical_ = {}, std::vector<double> robust_ = {}, std::vector<int> exponents_ = {})
        : classical(std::move(classical_)), robust(std::move(robust_)), exponents(std::move(exponents_)) {}
    // 2^exponent(i) is the unit of parameter i as held.
    int exponent(std::size_t i) const { return i < exponents.size() ? exponents[i] : 0; }
    // The classical standard deviation of parameter i, in the data's units.
    double classical_stderr(std::size_t i) const;
    double robust_stderr(std::size_t i) const;  // the same from the robust covariance
};

using Interval = std::array<double, 2>;

struct Uncertain {
    std::optional<double> value;      // none when it does not exist or is not finite
    std::optional<double> sd;         // standard deviation; none without a covariance
    std::optional<double> robust_sd;  // the same from the robust covariance
    std::string reason;               // why there is no value, when there is none
    // value -+ t sd and value -+ t robust_sd, t the 95% quantile of Student's t
    // (set by with_intervals).
    std::optional<Interval> interval, robust_interval;
};

// q with its 95% intervals: t the factor per standard deviation.
Uncertain with_intervals(Uncertain q, double t);

// sqrt(g^T C g) with C the form's p by p covariance (empty: singular) and g
// in the data's units; C is held in units of 2^exponents (empty: the data's
// units, see Covariances); none when not finite.
std::optional<double> propagated_stderr(Form form, const Gradient& g, const std::vector<double>& covariance,
                                        const std::vector<int>& exponents = {});

// uncertain() for a quantity in seconds, linear in Ts, with gradient(c, Ts):
// the gradient is taken at Ts divided by a power of two (exact) and the
// standard deviation multiplied back, so that neither overflows at a Ts near
// the largest double.
Uncertain uncertain_in_seconds(Form form, double value, Gradient (*gradient)(const Coefficients&, double),
                               const Coefficients& c, double ts, const Covariances& covariances,
                               const std::string& reason_if_not_finite);

// The pole -a1 and the DC gain (b0 + b1)/(1 + a1); the time constant's is
// in first_order.h.
Gradient pole_gradient();
Gradient dc_gain_gradient(const Coefficients& c);

struct DerivedQuantities {
    Uncertain pole, dc_gain;
    bool stable = false;  // |a1| < 1
    std::optional<Uncertain> time_constant;  // with a sample time
};

DerivedQuantities derived_quantities(Form form, const std::vector<double>& params, const Covariances& covariances,
                                     std::optional<double> sample_time);

// A value with its gradient turned into an Uncertain (value none if not
// finite), with a standard deviation from each covariance.
Uncertain uncertain(Form form, double value, const Gradient& g, const Covariances& covariances,
                    const std::string& reason_if_not_finite);

}  // namespace tf1::engine
