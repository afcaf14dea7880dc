/*
 * Sets or removes a variable through the system's own call, replacing any value already there.
 */
#include "environment.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace tf1::test {

void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value);
#else
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

}  // namespace tf1::test
