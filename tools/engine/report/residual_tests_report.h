// The residual tests' section of a fit's report, as text and as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "statistics/portmanteau.h"

namespace tf1::engine {

// "p = 0.051", or "p < 1e-300" for a p-value that underflowed to zero (the
// statistic lies so far out that its tail is below the smallest double).
std::string p_value_text(double p);

// The "Residual tests" block of the text report.
std::string residual_tests_text(const CorrelationTest& autocorrelation, const CorrelationTest& cross_correlation,
                                const CorrelationTest& feedback);

// One test's lines of that block, under its title.
std::string residual_test_lines(const char* title, const char* statistic_name, const CorrelationTest& test);

// One test as a JSON object: statistic, dof, p_value, pass (true, false, or
// null with a reason), lags, max_abs and bound.
nlohmann::json residual_test_json(const CorrelationTest& test);

}  // namespace tf1::engine
