/*
 * Formats the results of residual correlation tests as lines of text and as JSON objects. One
 * internal function writes the lines of a single test; the full block calls it for three tests,
 * and other reports reach it through a public wrapper, so a test reads the same wherever it
 * appears. A test that could not be computed is reported with its reason instead of a verdict.
 */
#include "report/residual_tests_report.h"

#include <cstdio>
#include <utility>

namespace tf1::engine {
namespace {

// The digits are significant digits, not decimals. At the 17 digits used at most here, the output
// fits the buffer easily.
std::string printed(double x, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, x);
    return buffer;
}

// a and b with as many significant digits (at least 4) as it takes for
// two different numbers to be printed differently.
std::pair<std::string, std::string> distinct(double a, double b) {
    // For 0.12341 and 0.12343, four digits give 0.1234 twice, so the loop goes on to five.
    // Seventeen digits tell any two different doubles apart, so the search can stop there.
    int digits = 4;
    while (digits < 17 && a != b && printed(a, digits) == printed(b, digits)) ++digits;
    return {printed(a, digits), printed(b, digits)};
}

// The range includes both ends: a first lag of 1 with 20 lags gives "lags 1..20".
std::string lag_range(const CorrelationTest& t) {
    return "lags " + std::to_string(t.first_lag) + ".." + std::to_string(t.first_lag + t.lags - 1);
}

std::string test_lines(const char* title, const char* statistic_name, const CorrelationTest& t) {
    std::string out = std::string("  ") + title + (t.lags > 0 ? ", " + lag_range(t) : std::string()) + "\n";
    // A set statistic must come with p_value and pass, since both are dereferenced here without a
    // test.
    if (t.statistic)
        out += std::string("    ") + statistic_name + " = " + printed(*t.statistic, 5) + "   chi-square(" +
               std::to_string(t.dof) + ")   " + p_value_text(*t.p_value) + "   " + (*t.pass ? "pass" : "FAIL") + "\n";
    else
        out += "    not computed: " + t.reason + "\n";
    if (!t.prewhitening.empty()) {
        out += "    both prewhitened by the residuals' AR(" + std::to_string(t.prewhitening.size()) + "), phi =";
        for (std::size_t j = 0; j < t.prewhitening.size(); ++j) out += (j ? ", " : " ") + printed(t.prewhitening[j], 4);
        out += ", so that coloured noise does not fail a correct model\n";
    }
    if (t.max_abs) {
        // With plain rounding, a value just outside the band could print the same as the bound and
        // contradict the word "outside". The verdict itself compares the unrounded numbers.
        const auto [largest, band] = distinct(*t.max_abs, t.bound);
        out += "    largest |r| " + largest + (*t.max_abs <= t.bound ? ", within" : ", outside") + " the band " + band +
               "\n";
    }
    return out;
}

}  // namespace

std::string residual_test_lines(const char* title, const char* statistic_name, const CorrelationTest& test) {
    return test_lines(title, statistic_name, test);
}

std::string p_value_text(double p) { return p > 0 ? "p = " + printed(p, 3) : "p < 1e-300"; }

std::string residual_tests_text(const CorrelationTest& autocorrelation, const CorrelationTest& cross_correlation,
                                const CorrelationTest& feedback) {
    return "Residual tests (portmanteau, at the " + printed(100 * kTestLevel, 3) +
           "% level; each lag's 99% band +-" + printed(autocorrelation.bound, 4) + ")\n" +
           test_lines("whiteness: autocorrelation of the residuals", "Ljung-Box Q", autocorrelation) +
           test_lines("independence from past inputs: cross-correlation with u", "n r'R^-1 r", cross_correlation) +
           test_lines("no feedback: later inputs against the residuals (past residuals predicting u)", "n r'R^-1 r",
                      feedback);
}

// Values that were not computed are written as null, so their keys are present either way. The
// prewhitening list is written, even if empty, for a test that starts at lag 0, and otherwise only
// when it has coefficients.
nlohmann::json residual_test_json(const CorrelationTest& t) {
    nlohmann::json j = {{"lags", t.lags}, {"dof", t.dof}, {"bound", t.bound}};
    j["statistic"] = t.statistic ? nlohmann::json(*t.statistic) : nlohmann::json(nullptr);
    j["p_value"] = t.p_value ? nlohmann::json(*t.p_value) : nlohmann::json(nullptr);
    j["pass"] = t.pass ? nlohmann::json(*t.pass) : nlohmann::json(nullptr);
    j["max_abs"] = t.max_abs ? nlohmann::json(*t.max_abs) : nlohmann::json(nullptr);
    if (t.first_lag == 0 || !t.prewhitening.empty()) j["prewhitening"] = t.prewhitening;
    if (!t.pass) j["reason"] = t.reason;
    return j;
}

}  // namespace tf1::engine
