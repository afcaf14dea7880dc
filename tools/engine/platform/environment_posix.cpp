/*
 * Counts the processors in the process's affinity mask and reads or sets its environment variables
 * through the C library.
 */
#include <sched.h>
#include <stdlib.h>

#include <system_error>

#include "platform/environment.h"

namespace tf1::engine::platform {

unsigned processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

bool environment_has(const std::string& name) { return getenv(name.c_str()) != nullptr; }

void set_environment(const std::string& name, const std::string& value) {
    // The 1 makes setenv overwrite an existing value; failure throws with errno.
    if (setenv(name.c_str(), value.c_str(), 1) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set " + name);
}

}  // namespace tf1::engine::platform
