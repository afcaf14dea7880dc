// A fit's report: human-readable text, or one JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

std::string text_report(const FitReport& report);
nlohmann::json json_report(const FitReport& report);

// The line of `--json` for a file that could not be fitted:
// {"file", "status": "error", "message"}.
nlohmann::json error_json(const std::string& file, const std::string& message);

}  // namespace tf1::engine
