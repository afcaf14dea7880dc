// The report's parts on the records of a joint fit (fit/joint_fit.h): each
// record's operating point, fit and residual tests, and its picture.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

// The "Records fitted together" section of the text report; empty for one record.
std::string joint_records_text(const FitReport& report);

// "joint": true and "records": [{"file", "n", "first", "operating_point",
// "rss", "rms", "fit_percent", "residual_tests", "notes"}, ...] for a joint
// fit; "joint": false otherwise.
void add_joint_records_json(nlohmann::json& j, const FitReport& report);

// The page's section: per record a table and the measured and model output.
std::string joint_records_html(const FitReport& report);

}  // namespace tf1::engine
