// What the validation record says of the model (fit/validation.h), as
// text, JSON and a section of the report page.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

// The lines after the validation's fit and RMS in the text report.
std::string validation_checks_text(const FitReport& r);

// Adds levels, residual_tests, band and candidates to the "validation" object.
void add_validation_checks_json(nlohmann::json& validation, const FitReport& r);

// The page's section: the band picture, the tests and the candidates' table.
std::string validation_checks_html(const FitReport& r);

}  // namespace tf1::engine
