// Every rule's PI settings with its loop check, the tuned loops' setpoint
// and load responses with their bands, and the model's Bode plot with its
// band (readings/loop_response.h), formatted: JSON fields, the text
// report's table, the report page's table and pictures.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fit/fit_job.h"
#include "report/svg_charts.h"

namespace tf1::engine {

// The rule and its formulas in words, for a first-order-plus-dead-time model:
// "SIMC rule (Skogestad, 2003): Kc = ..., Ti = ...".
std::string pi_rule_formula(PiRule rule);

// `pi_rules` (one entry per rule), `tuning_band` (how the bands were made)
// and `bode` (or null with `bode_reason`); nothing without a sample time.
void add_tuning_json(nlohmann::json& j, const FitReport& report);

// The table of the rules for the text report ("" without a sample time).
std::string tuning_text(const FitReport& report);

// The same table for the page: a header row, then a row per rule.
std::vector<std::vector<std::string>> tuning_table(const FitReport& report);

// Every rule's response of one kind on one chart, each with its band.
SvgPicture loop_response_chart(const TuningResponses& tuning, bool load);

// Magnitude (dB) and phase (degrees) over log frequency, with the bands.
SvgPicture bode_chart(const BodeBand& bode);

}  // namespace tf1::engine
