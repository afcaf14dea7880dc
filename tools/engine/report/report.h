// A fit's report: human-readable text, or one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

struct ModelProperties {
    double b0 = 0, b1 = 0, a1 = 0;
    double pole = 0;  // -a1
    bool stable = false;
    double dc_gain = 0;  // (b0 + b1) / (1 + a1)
    std::optional<double> time_constant;  // -Ts / ln(pole), for 0 < pole < 1
};

ModelProperties model_properties(Form form, const std::vector<double>& params, std::optional<double> sample_time);

std::string text_report(const FitReport& report);
nlohmann::json json_report(const FitReport& report);

// The line of `--json` for a file that could not be fitted:
// {"file", "status": "error", "message"}.
nlohmann::json error_json(const std::string& file, const std::string& message);

}  // namespace tf1::engine
