// The report's sections on long, drifting and coloured records: the line or
// offset removed, the decimation, and the robust standard deviations.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fit/fit_job.h"

namespace tf1::engine {

// "  detrend    ..." line(s) of the text report's header.
std::string detrend_text(const DataSet& data);
// {"method", "u": {"offset", "slope"}, "y": {...}}, slopes per sample.
nlohmann::json detrend_json(const DataSet& data);

// "  decimation ..." lines of the header; empty without --decimate.
std::string decimation_text(const FitReport& report);
// The "decimation" object, or null without --decimate.
nlohmann::json decimation_json(const FitReport& report);
// The oversampling hint read off the fitted model, or null.
nlohmann::json oversampling_json(const FitReport& report);

// The robust standard deviations beside the classical ones, and which to believe.
std::string robust_text(const FitReport& report);
// The robust covariance's prewhitening: "AR(2), phi = 0.5, 0.3", or "none
// (the residuals look white)".
std::string prewhitening_text(const std::vector<double>& phi);
// Adds robust_stderr, robust_bandwidth, robust_covariance, robust_derived and stderr_advice.
void add_robust_json(nlohmann::json& j, const FitReport& report);

}  // namespace tf1::engine
