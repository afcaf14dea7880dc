// The report's sections on what is read off the model: pole, DC gain and
// time constant with standard deviations, the first-order-plus-dead-time
// equivalent and its PI settings (with a sample time).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "readings/derived.h"
#include "fit/fit_job.h"
#include "readings/fopdt.h"
#include "readings/pi_tuning.h"

namespace tf1::engine {

// Everything read off the fitted model: pole, DC gain (and time constant)
// with standard deviations, and with a sample time the equivalent and its
// PI settings.  The one place that computes them for every report.
struct ModelReadings {
    DerivedQuantities derived;
    std::optional<FopdtEquivalent> fopdt;
    std::optional<PiTuning> pi;
};

ModelReadings model_readings(const FitReport& report);

std::string derived_text(const FitReport& report);

// `derived`; with a sample time `fopdt` (or null and `fopdt_reason`) and
// `pi_tuning` (or null and `pi_tuning_reason`).
void add_derived_json(nlohmann::json& j, const FitReport& report);

}  // namespace tf1::engine
