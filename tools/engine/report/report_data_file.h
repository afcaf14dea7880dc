// What the reports say of the data file beyond its samples: where the
// sample time came from, the time column, and what was noticed on reading.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "io/dataset.h"

namespace tf1::engine {

// "  time       Ts = 4 s, the step of the time column 't'\n" and a
// "  note       ..." line per note; empty when there is nothing to say.
std::string data_file_text(const DataSet& d);

// ts_source ("option", "time_column" or null), time_column (null, or its
// column, name, step and where its spacing breaks) and notes.
void put_data_file_json(nlohmann::json& j, const DataSet& d);

// The unit of a gain of y over u from the header's units ("°C/%"), and of
// a controller's gain of u over y ("%/°C"); words where a unit is unknown
// ("units of y per unit of u").
std::string process_gain_unit(const DataSet& d);
std::string controller_gain_unit(const DataSet& d);

// " °C" after a number in a unit from the header; empty without one.
std::string unit_suffix(const std::string& unit);

}  // namespace tf1::engine
