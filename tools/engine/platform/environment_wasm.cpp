/*
 * Reports one processor and reaches environment variables through the C library, throwing when one
 * cannot be set.
 */
#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "platform/environment.h"

namespace tf1::engine::platform {

// The page's module runs on one thread.
unsigned processor_count() { return 1; }

bool environment_has(const std::string& name) { return getenv(name.c_str()) != nullptr; }

void set_environment(const std::string& name, const std::string& value) {
    // The 1 lets setenv replace an existing value.
    if (setenv(name.c_str(), value.c_str(), 1) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set " + name);
}

}  // namespace tf1::engine::platform
