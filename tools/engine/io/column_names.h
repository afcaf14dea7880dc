// What a header says of its columns: a name and a unit ("Temperatur [°C]"),
// a time column by its name, and which of two columns reads as a process's
// input and which as its output.
#pragma once

#include <string>

namespace tf1::engine {

struct ColumnName {
    std::string name;  // "Temperatur"
    std::string unit;  // "°C"; empty when the header gives none
};

// "Temperatur [°C]", "Temperatur (°C)", "Temperatur / °C": the unit is what
// the brackets hold, or what follows " / ".
ColumnName split_column_name(const std::string& header);

// t, time, Zeit, timestamp ... (any case, with or without a unit), or a name
// whose unit is one of time (s, ms, min, h).
bool named_as_time(const std::string& header);

// +1: the name reads as a process input (power, valve, u, input, MV ...);
// -1: as its output (temperature, level, y, output, PV ...); 0: neither,
// or both.
int input_or_output_name(const std::string& header);

}  // namespace tf1::engine
