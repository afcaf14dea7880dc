// The dense linear algebra against small cases worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/dense.h"

namespace tf1::engine {
namespace {

// Columns (1, 1, 1) and (0, 1, 2): J^T J = [3 3; 3 5], its inverse [5/6 -1/2; -1/2 1/2].
TEST(Dense, InverseGramOfASmallJacobian) {
    const std::vector<double> j{1, 1, 1, 0, 1, 2};
    const auto c = inverse_gram(j, 2, 1e-14);
    ASSERT_TRUE(c);
    const double expected[] = {5.0 / 6, -0.5, -0.5, 0.5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*c)[i], expected[i], 1e-15) << i;
    EXPECT_EQ((*c)[1], (*c)[2]);
}

// Column scaling by powers of two is exact: a column 2^300 longer scales
// the inverse by 2^-300 and 2^-600, with nothing lost to the rank test.
TEST(Dense, InverseGramJudgesColumnsByTheirDirections) {
    const double big = std::ldexp(1.0, 300);
    const auto c = inverse_gram(std::vector<double>{1, 1, 1, 0, big, 2 * big}, 2, 1e-14);
    ASSERT_TRUE(c);
    EXPECT_NEAR(std::ldexp((*c)[1], 300), -0.5, 1e-15);
    EXPECT_NEAR(std::ldexp((*c)[3], 600), 0.5, 1e-15);
    EXPECT_FALSE(inverse_gram(std::vector<double>{1, 1, 1, 2, 2, 2}, 2, 1e-14));  // dependent
    EXPECT_FALSE(inverse_gram(std::vector<double>{1, 1, 1, 0, 0, 0}, 2, 1e-14));  // a zero column
    EXPECT_FALSE(inverse_gram(std::vector<double>{1, 2, 3}, 3, 1e-14));           // fewer rows than columns
    EXPECT_FALSE(least_squares_qr(std::vector<double>{1, 2, 3}, std::vector<double>{1}, 3));
}

TEST(Dense, LeastSquaresOfAnOverdeterminedSystem) {
    // x0 + 0 x1 = 1, x0 + x1 = 2, x0 + 2 x1 = 4: normal equations [3 3; 3 5] x = [7; 10], x = (5/6, 3/2).
    const auto x = least_squares_qr(std::vector<double>{1, 1, 1, 0, 1, 2}, std::vector<double>{1, 2, 4}, 2);
    ASSERT_TRUE(x);
    EXPECT_NEAR((*x)[0], 5.0 / 6, 1e-15);
    EXPECT_NEAR((*x)[1], 1.5, 1e-15);
    // Instruments (1, 1, 1), (1, 0, 0): Z^T A = [3 3; 1 0], Z^T b = [7; 1], x = (1, 4/3).
    const auto iv = instrumental_qr(std::vector<double>{1, 1, 1, 1, 0, 0}, std::vector<double>{1, 1, 1, 0, 1, 2},
                                    std::vector<double>{1, 2, 4}, 2);
    ASSERT_TRUE(iv);
    EXPECT_NEAR((*iv)[0], 1.0, 1e-15);
    EXPECT_NEAR((*iv)[1], 4.0 / 3, 1e-15);
    // Instruments orthogonal to the second regressor's direction leave Q^T A singular.
    EXPECT_FALSE(instrumental_qr(std::vector<double>{1, 1, 1, 1, 1, 1}, std::vector<double>{1, 1, 1, 0, 1, 2},
                                 std::vector<double>{1, 2, 4}, 2));
}

TEST(Dense, QuadraticFormAndSandwich) {
    const std::vector<double> c{2, 1, 1, 3};
    EXPECT_EQ(quadratic_form(std::vector<double>{1, -1}, c), 2 - 1 - 1 + 3);
    // Entries that would round differently in i, k and k, i order give one number.
    const std::vector<double> a{0.1, 0.7, 0.3, 0.7, 1.3, 0.11, 0.3, 0.11, 2.9};
    const std::vector<double> s{1.7, 0.2, 0.9, 0.2, 2.3, 0.05, 0.9, 0.05, 3.1};
    const std::vector<double> out = sandwich(a, s, 3);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            double expected = 0;
            for (int j = 0; j < 3; ++j)
                for (int l = 0; l < 3; ++l) expected += a[i * 3 + j] * s[j * 3 + l] * a[k * 3 + l];
            EXPECT_NEAR(out[i * 3 + k], expected, 1e-14) << i << k;
            EXPECT_EQ(out[i * 3 + k], out[k * 3 + i]) << i << k;
        }
}

TEST(Dense, InverseQuadraticFormByCholesky) {
    // R = [4 2; 2 3], R^-1 = [3 -2; -2 4] / 8: r = (1, 1) gives 3/8.
    EXPECT_DOUBLE_EQ(*inverse_quadratic_form(std::vector<double>{4, 2, 2, 3}, std::vector<double>{1, 1}, 1e-10),
                     3.0 / 8);
    EXPECT_FALSE(inverse_quadratic_form(std::vector<double>{1, 1, 1, 1}, std::vector<double>{1, 1}, 1e-10));
    EXPECT_FALSE(inverse_quadratic_form(std::vector<double>{1, 0, 0, -1}, std::vector<double>{1, 1}, 1e-10));
    // Positive definite, but its second pivot 1e-12 is below the floor.
    EXPECT_FALSE(inverse_quadratic_form(std::vector<double>{1, 1, 1, 1 + 1e-12}, std::vector<double>{1, 1}, 1e-10));
}

}  // namespace
}  // namespace tf1::engine
