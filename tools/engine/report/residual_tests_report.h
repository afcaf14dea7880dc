// The residual tests' section of a fit's report, as text and as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "statistics/portmanteau.h"

namespace tf1::engine {

// The "Residual tests" block of the text report.
std::string residual_tests_text(const CorrelationTest& autocorrelation, const CorrelationTest& cross_correlation);

// One test as a JSON object: statistic, dof, p_value, pass (true, false, or
// null with a reason), lags, max_abs and bound.
nlohmann::json residual_test_json(const CorrelationTest& test);

}  // namespace tf1::engine
