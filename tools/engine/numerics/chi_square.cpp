#include "numerics/chi_square.h"

#include <cmath>
#include <limits>

#include "numerics/log_gamma.h"

namespace tf1::engine {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr int kMaxTerms = 1000;

// log of x^a e^-x / Gamma(a): the factor both expansions share.
double log_prefactor(double a, double x) { return a * std::log(x) - x - log_gamma(a); }

// P(a, x) by its power series, x^a e^-x / Gamma(a + 1) * sum x^k / ((a + 1)...(a + k));
// converges quickly for x < a + 1.
double lower_by_series(double a, double x) {
    double term = 1 / a, sum = term;
    for (int k = 1; k < kMaxTerms; ++k) {
        term *= x / (a + k);
        sum += term;
        if (std::abs(term) < std::abs(sum) * kEpsilon) break;
    }
    return sum * std::exp(log_prefactor(a, x));
}

// Q(a, x) by its continued fraction, 1 / (x + 1 - a - 1 (1 - a) / (x + 3 - a - 2 (2 - a) / ...)),
// evaluated by the modified Lentz method; converges quickly for x >= a + 1.
double upper_by_continued_fraction(double a, double x) {
    constexpr double tiny = 1e-300;
    double b = x + 1 - a;
    double c = 1 / tiny, d = 1 / b, f = d;
    for (int k = 1; k < kMaxTerms; ++k) {
        const double an = -k * (k - a);
        b += 2;
        d = an * d + b;
        if (std::abs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::abs(c) < tiny) c = tiny;
        d = 1 / d;
        const double delta = d * c;
        f *= delta;
        if (std::abs(delta - 1) < kEpsilon) break;
    }
    return f * std::exp(log_prefactor(a, x));
}

}  // namespace

double regularized_upper_gamma(double a, double x) {
    if (!(a > 0) || !(x >= 0) || std::isinf(a)) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return 1;
    if (std::isinf(x)) return 0;
    if (x < a + 1) return 1 - lower_by_series(a, x);
    return upper_by_continued_fraction(a, x);
}

double chi_square_upper_tail(double statistic, double dof) { return regularized_upper_gamma(dof / 2, statistic / 2); }

}  // namespace tf1::engine
