// The residual tests' section of the report, from made-up results.
#include <gtest/gtest.h>

#include <string>

#include "report/residual_tests_report.h"

using namespace tf1::engine;

namespace {

// Builds a test that counts as computed. The pass flag is always true, even when max_abs lies
// outside bound, so the band wording is checked apart from the verdict.
CorrelationTest computed(double max_abs, double bound) {
    CorrelationTest t;
    t.first_lag = 1;
    t.lags = t.dof = 25;
    t.statistic = 40.5;
    t.p_value = 0.0254;
    t.pass = true;
    t.max_abs = max_abs;
    t.bound = bound;
    return t;
}

TEST(ResidualTestsReport, PrintsTheLargestValueAndTheBandDistinctly) {
    struct Case {
        double max_abs, bound;
        const char* line;
    };
    // Digits grow until the two numbers differ in print: 0.0744791 and 0.0744782 would both read
    // 0.07448 at four significant digits, so five are expected. The third pair differs only at the
    // limit of a double, and the last shows that a value equal to the band is within it.
    const Case cases[] = {
        {0.07804, 0.074478, "largest |r| 0.07804, outside the band 0.07448"},
        {0.0744791, 0.0744782, "largest |r| 0.074479, outside the band 0.074478"},
        {0.07447818472546172, 0.07447818472546173, "largest |r| 0.07447818472546172, within the band 0.07447818472546174"},
        {0.05, 0.05, "largest |r| 0.05, within the band 0.05"},
    };
    for (const Case& c : cases) {
        const std::string text = residual_tests_text(computed(c.max_abs, c.bound), computed(0.01, c.bound), computed(0.01, c.bound));
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
}

TEST(ResidualTestsReport, NotComputedIsNeitherPassNorFail) {
    CorrelationTest missing;
    // Lags count from first_lag, so 25 lags starting at 0 print as 0..24.
    missing.first_lag = 0;
    missing.lags = 25;
    missing.dof = 22;
    missing.reason = "the input u is constant";
    // Both neighbours pass, so a FAIL anywhere in the text could come only from the missing test.
    const std::string text = residual_tests_text(computed(0.01, 0.07), missing, computed(0.01, 0.07));
    EXPECT_NE(text.find("Ljung-Box Q = 40.5   chi-square(25)   p = 0.0254   pass\n"), std::string::npos) << text;
    EXPECT_NE(text.find("lags 0..24\n    not computed: the input u is constant\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("FAIL"), std::string::npos);

    const nlohmann::json j = residual_test_json(missing);
    // The keys stay present with null values, while reason appears only for a test that was not
    // computed.
    EXPECT_TRUE(j["pass"].is_null() && j["statistic"].is_null() && j["p_value"].is_null() && j["max_abs"].is_null());
    EXPECT_EQ(j["reason"], "the input u is constant");
    EXPECT_EQ(j["dof"], 22);
    const nlohmann::json ok = residual_test_json(computed(0.01, 0.07));
    EXPECT_EQ(ok["pass"], true);
    EXPECT_EQ(ok["p_value"], 0.0254);
    EXPECT_FALSE(ok.contains("reason"));
}

}  // namespace

// A p-value that underflowed to zero is below the smallest double, not zero.
TEST(ResidualTestsReport, SaysAnUnderflowedPValueIsBelowWhatDoublesHold) {
    CorrelationTest far = computed(0.5, 0.07);
    far.statistic = 5000;
    far.p_value = 0;
    far.pass = false;
    const std::string text = residual_tests_text(far, computed(0.01, 0.07), computed(0.01, 0.07));
    EXPECT_NE(text.find("chi-square(25)   p < 1e-300   FAIL"), std::string::npos) << text;
    // The trailing space matters: without it the search would match the p = 0.0254 of the other
    // two tests.
    EXPECT_EQ(text.find("p = 0 "), std::string::npos) << text;
    EXPECT_EQ(p_value_text(0.0254), "p = 0.0254");
    // Just above the 1e-300 limit, the value itself is still printed.
    EXPECT_EQ(p_value_text(3e-300), "p = 3e-300");
}
