/*
 * Converts through gmtime_r, which fills a local tm, not shared storage.
 */
#include "platform/utc_time.h"

namespace tf1::engine::platform {

std::tm utc_calendar_time(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    return utc;
}

}  // namespace tf1::engine::platform
