// Cells of a time column: seconds as a plain number, or an ISO 8601
// date-time (2024-03-01T12:00:00, with a space for the T, seconds and their
// fraction optional, Z or an offset such as +01:00 converting to UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tf1::engine {

// A date-time as whole seconds since 1970-01-01 00:00 UTC (an offset
// applied; none given: the clock as written) and the fraction of a second.
struct TimeStamp {
    std::int64_t seconds = 0;
    double fraction = 0;  // in [0, 1)
    double unit = 1;      // the last digit written, in seconds: 1e-3 for "12:00:00.250", 60 for "12:00"
};

// nullopt unless the whole cell is a valid date-time in the forms above
// (month 1-12, the day within its month, hour 0-23, minute and second 0-59).
std::optional<TimeStamp> parse_time_stamp(std::string_view cell);

// The place value of the last digit of a plain number: 1 for "4", 0.01 for
// "0.25", 1e-4 for "1.5e-3".  The resolution with which the time was written.
double last_digit_unit(std::string_view number);

}  // namespace tf1::engine
