// The report's sections on what is read off the model (the result's
// readings): pole, DC gain and time constant with standard deviations, the
// first-order-plus-dead-time equivalent and its PI settings (with a sample
// time).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

// The "Model" block and, with a sample time, the equivalent and PI blocks.
std::string derived_text(const FitReport& report);

// What the pole says of the process: "integrating" where the model is read
// as an integrator (its pole at 1 within the noise, on either side),
// else "stable" or "not stable".
std::string pole_verdict(const ModelReadings& readings);

// `derived`; with a sample time `fopdt` (or null and `fopdt_reason`) and
// `pi_tuning` with `pi_tuning_stderr` and `pi_tuning_robust_stderr` (or null
// and `pi_tuning_reason`).
// and `pi_check` (the loop check of the settings, or of the rejected ones
// in `pi_rejected`).
void add_derived_json(nlohmann::json& j, const FitReport& report);

// One line on a PI setting's loop check: stable, largest |root|, margins, Ms, verdict.
std::string loop_check_text(const LoopCheck& check);
nlohmann::json loop_check_json(const PiSettings& settings);

}  // namespace tf1::engine
