#include "numerics/distributions.h"

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <limits>

namespace tf1::engine {
namespace {

namespace policies = boost::math::policies;

// Every error answered by a value (NaN, 0 or infinity), never an exception
// or errno; and no promotion of double to long double, whose width differs
// between compilers (80 bits on x86 GCC, 64 on others, 128 in WebAssembly),
// so that one argument gives one result everywhere.
using Policy = policies::policy<policies::domain_error<policies::ignore_error>,
                                policies::pole_error<policies::ignore_error>,
                                policies::overflow_error<policies::ignore_error>,
                                policies::underflow_error<policies::ignore_error>,
                                policies::evaluation_error<policies::ignore_error>,
                                policies::promote_float<false>, policies::promote_double<false>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double regularized_upper_gamma(double a, double x) {
    if (!(a > 0) || !(x >= 0) || std::isinf(a)) return kNaN;
    if (x == 0) return 1;
    if (std::isinf(x)) return 0;
    return boost::math::gamma_q(a, x, Policy());
}

double chi_square_upper_tail(double statistic, double dof) { return regularized_upper_gamma(dof / 2, statistic / 2); }

double student_t_quantile(double probability, double dof) {
    if (!(dof > 0) || !(probability > 0 && probability < 1)) return kNaN;
    return boost::math::quantile(boost::math::students_t_distribution<double, Policy>(dof), probability);
}

}  // namespace tf1::engine
