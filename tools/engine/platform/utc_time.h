// Calendar time in UTC, by the system's thread-safe conversion.
#pragma once

#include <ctime>

namespace tf1::engine::platform {

std::tm utc_calendar_time(std::time_t when);

}  // namespace tf1::engine::platform
