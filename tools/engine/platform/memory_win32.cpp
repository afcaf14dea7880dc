#include <windows.h>

#include "platform/memory.h"

namespace tf1::engine::platform {

// The C runtime's heap is left as it is.
void keep_freed_memory() {}

std::uint64_t physical_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    // A 32-bit process cannot use more than its address space holds.
    const std::uint64_t reachable = status.ullTotalVirtual;
    return status.ullTotalPhys < reachable ? status.ullTotalPhys : reachable;
}

}  // namespace tf1::engine::platform
