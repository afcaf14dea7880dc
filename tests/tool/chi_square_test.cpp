// The chi-square upper tail against reference values.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/chi_square.h"

using tf1::engine::chi_square_upper_tail;
using tf1::engine::regularized_upper_gamma;

namespace {

// Checks the chi-square upper tail against stored probabilities and at the limits of its domain.
// Each table row pairs a statistic and its degrees of freedom with the expected tail, and the
// first test runs the rows through chi_square_upper_tail. The second test pins exact results at
// zero, at infinity and far out in the tail, then calls regularized_upper_gamma directly with
// arguments it must answer with NaN.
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
        // The tolerance scales with the expected value, because an absolute 1e-12 would accept 0
        // for the far tails. For the row {1400, 2} it is about 1e-316, still above zero as a
        // subnormal double.
        EXPECT_NEAR(tail, c.tail, 1e-12 * c.tail) << "x = " << c.statistic << ", dof = " << c.dof;
    }
}

TEST(ChiSquare, EdgesOfTheDomain) {
    EXPECT_EQ(chi_square_upper_tail(0, 4), 1.0);
    EXPECT_EQ(chi_square_upper_tail(INFINITY, 4), 0.0);
    EXPECT_EQ(chi_square_upper_tail(1e6, 25), 0.0);  // below the smallest double
    // Each pair spoils one argument: a must be positive and finite, x must be neither negative nor
    // NaN. The result needs isnan, since NaN never compares equal.
    for (const auto& [a, x] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {NAN, 1.0}, {1.0, NAN}, {INFINITY, 1.0}})
        EXPECT_TRUE(std::isnan(regularized_upper_gamma(a, x))) << "a = " << a << ", x = " << x;
}

}  // namespace
