// The report's lines on the operating point: what the centring took off u
// and y, and the levels estimated with the model (fit/drift_in_fit.h), with
// their standard deviations and intervals.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

// "u0 = 40 (known: ...), y0 = 55.0 (std. dev. ..., 95% [...])", or with
// --detrend linear the terms estimated; empty when nothing was estimated.
std::string operating_point_words(const FitReport& report);

// The "  centring ..." (or "  detrend ...") lines of the text report's header.
std::string operating_point_text(const FitReport& report);

// "operating_point": {"u", "y"} (each {"value", "stderr", "robust_stderr",
// "interval", "robust_interval"}, u with "known"), or null with
// "operating_point_reason"; with --detrend linear, detrend.estimated: the
// terms "offset", "slope" (per sample) and "input_level" in that form.
// After "detrend" is set.
void add_operating_point_json(nlohmann::json& j, const FitReport& report);

// The same for any record's levels (one record of a joint fit).
std::string levels_words(const DataSet& data, const std::optional<OperatingPoint>& operating_point,
                         const std::optional<DriftTerms>& drift);
std::string levels_text(const DataSet& data, const std::optional<OperatingPoint>& operating_point,
                        const std::optional<DriftTerms>& drift, bool withheld);
void add_levels_json(nlohmann::json& j, const DataSet& data, const std::optional<OperatingPoint>& operating_point,
                     const std::optional<DriftTerms>& drift, bool withheld);

}  // namespace tf1::engine
