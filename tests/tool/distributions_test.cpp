// The chi-square upper tail and Student's t quantile against reference values.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/distributions.h"

using tf1::engine::chi_square_upper_tail;
using tf1::engine::regularized_upper_gamma;
using tf1::engine::student_t_quantile;

namespace {

struct TailCase {
    double statistic, dof, tail;
};

// P(X > x), X ~ chi-square(k), printed to 17 digits by scipy.stats.chi2.sf
// (SciPy 1.10.1).  The points cover both expansions and the boundary
// between them (x/2 = k/2 + 1), the 1% and 5% quantiles, half-integer and
// fractional dof, and tails down to 1e-305.
constexpr TailCase kReference[] = {
    {0.001, 1, 0.97477287936996038},
    {0.5, 1, 0.47950012218695337},
    {1, 1, 0.31731050786291115},
    {3.841458820694124, 1, 0.049999999999999892},
    {6.6348966010212145, 1, 0.0099999999999999725},
    {50, 1, 1.5374597944280329e-12},
    {1e-06, 2, 0.99999950000012505},
    {2, 2, 0.36787944117144245},
    {9.21, 2, 0.01000170200470548},
    {1400, 2, 9.8596765437593903e-305},
    {0.1, 5, 0.99983768338807744},
    {5, 5, 0.41588018699550788},
    {5.9, 5, 0.31607130918509885},
    {6.1, 5, 0.2966097645720765},
    {15.086, 5, 0.010001124762185854},
    {100, 5, 5.2851483609432189e-20},
    {1, 25, 0.99999999999993638},
    {24, 25, 0.51937357127848716},
    {25, 25, 0.46237366292661375},
    {26, 25, 0.40759869141744698},
    {27, 25, 0.35588453026118644},
    {37.65, 25, 0.050027648714485062},
    {44.314, 25, 0.01000027177768366},
    {60, 25, 0.00010455486131526446},
    {100, 25, 6.2742662013762444e-11},
    {200, 25, 3.0673491634731327e-29},
    {800, 25, 1.2086747392549739e-152},
    {1300, 25, 8.484121145058138e-259},
    {3, 12, 0.99554401922475211},
    {26.217, 12, 0.0099998930745827004},
    {80, 12, 4.1273087297317431e-12},
    {90, 100, 0.75319796559982977},
    {135.807, 100, 0.0099995737292488014},
    {500, 100, 1.7201210053695231e-54},
    {0.5, 0.5, 0.25632205526853896},
    {1e-300, 3, 1},
};

TEST(ChiSquare, UpperTailMatchesTheReferenceToTwelveDigits) {
    for (const TailCase& c : kReference) {
        const double tail = chi_square_upper_tail(c.statistic, c.dof);
        EXPECT_NEAR(tail, c.tail, 1e-12 * c.tail) << "x = " << c.statistic << ", dof = " << c.dof;
    }
}

TEST(ChiSquare, EdgesOfTheDomain) {
    EXPECT_EQ(chi_square_upper_tail(0, 4), 1.0);
    EXPECT_EQ(chi_square_upper_tail(INFINITY, 4), 0.0);
    EXPECT_EQ(chi_square_upper_tail(1e6, 25), 0.0);  // below the smallest double
    for (const auto& [a, x] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {NAN, 1.0}, {1.0, NAN}, {INFINITY, 1.0}})
        EXPECT_TRUE(std::isnan(regularized_upper_gamma(a, x))) << "a = " << a << ", x = " << x;
}

// The 97.5% quantile: the root t of scipy.special.stdtr(dof, t) = 0.975
// found by scipy.optimize.brentq to 1e-15 (SciPy 1.10.1; its t.ppf is good
// to 1e-10 only); for 1 and 2 degrees of freedom the closed forms
// tan(pi (p - 1/2)) and (2p - 1) sqrt(2 / (4 p (1 - p))) agree.  One degree
// of freedom to a million, the example's 1497, and a fractional one.
struct QuantileCase {
    double dof, quantile;
};
constexpr QuantileCase kQuantiles[] = {
    {1, 12.706204736174696},    {2, 4.302652729749464},     {3, 3.182446305283711},
    {5, 2.570581835636315},     {10, 2.228138851986273},    {30, 2.0422724563012387},
    {117, 1.9804475986834027},  {1000, 1.962339080826407},  {1497, 1.9615499282994922},
    {1e6, 1.9599663568141066},  {2.5, 3.574654842003681},
};

TEST(StudentT, QuantileMatchesTheReferenceToThirteenDigits) {
    for (const QuantileCase& c : kQuantiles)
        EXPECT_NEAR(student_t_quantile(0.975, c.dof), c.quantile, 1e-13 * c.quantile) << "dof = " << c.dof;
    EXPECT_NEAR(student_t_quantile(0.995, 10), 3.1692726726169584, 1e-13 * 3.17);
    EXPECT_DOUBLE_EQ(student_t_quantile(0.025, 10), -student_t_quantile(0.975, 10));
    EXPECT_EQ(student_t_quantile(0.5, 10), 0.0);
}

TEST(StudentT, OutsideTheDomainIsNotANumber) {
    for (const auto& [p, dof] : {std::pair{0.975, 0.0}, {0.975, -1.0}, {0.0, 5.0}, {1.0, 5.0}, {NAN, 5.0}, {0.975, NAN}})
        EXPECT_TRUE(std::isnan(student_t_quantile(p, dof))) << "p = " << p << ", dof = " << dof;
}

}  // namespace
