#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <system_error>

#include "platform/environment.h"

namespace tf1::engine::platform {

unsigned processor_count() {
    // The process's mask within its processor group, as start /affinity or
    // a job object leaves it; all the group's processors if it cannot be read.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        unsigned count = 0;
        for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
        if (count > 0) return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

bool environment_has(const std::string& name) {
    char one;
    SetLastError(0);  // an empty value also returns 0, without an error
    return GetEnvironmentVariableA(name.c_str(), &one, 1) > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

void set_environment(const std::string& name, const std::string& value) {
    if (!SetEnvironmentVariableA(name.c_str(), value.c_str()))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "cannot set " + name);
}

}  // namespace tf1::engine::platform
