// The upper tail of the chi-square distribution, for the residual tests'
// p-values.
#pragma once

namespace tf1::engine {

// Q(a, x) = Gamma(a, x) / Gamma(a), the regularized upper incomplete gamma
// function, for a > 0 and x >= 0; NaN outside that domain.
double regularized_upper_gamma(double a, double x);

// P(X > statistic) for X ~ chi-square with `dof` degrees of freedom (dof > 0).
double chi_square_upper_tail(double statistic, double dof);

}  // namespace tf1::engine
