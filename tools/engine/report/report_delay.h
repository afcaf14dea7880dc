// The report's lines on the input delay: the delay used and, when it was
// searched, the candidates fitted with their losses.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

// Header lines of the text report ("  delay      ...").
std::string delay_text(const FitReport& report);

// A candidate's RSS in the data's units, "about 1.2e+364" where a double
// cannot hold it.
std::string candidate_rss_text(const DelayCandidate& candidate);

// `delay`, and with a search `delay_max` and `delay_search`.
void add_delay_json(nlohmann::json& j, const FitReport& report);

}  // namespace tf1::engine
