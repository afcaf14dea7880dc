// The distributions the reports need: the chi-square upper tail for the
// residual tests' p-values and Student's t quantile for the intervals,
// computed by Boost.Math in double precision throughout.
#pragma once

namespace tf1::engine {

// Q(a, x) = Gamma(a, x) / Gamma(a), the regularized upper incomplete gamma
// function, for a > 0 and x >= 0; NaN outside that domain.
double regularized_upper_gamma(double a, double x);

// P(X > statistic) for X ~ chi-square with `dof` degrees of freedom (dof > 0).
double chi_square_upper_tail(double statistic, double dof);

// The quantile of Student's t distribution with `dof` degrees of freedom
// (dof > 0, 0 < probability < 1); NaN outside that domain.
double student_t_quantile(double probability, double dof);

}  // namespace tf1::engine
