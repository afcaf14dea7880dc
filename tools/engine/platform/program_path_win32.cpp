/*
 * Asks Windows for the running executable's full name, retrying with a doubled buffer while the
 * answer is cut short.
 */
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "platform/program_path.h"
#include "platform/win32_text.h"

namespace tf1::engine::platform {

std::filesystem::path own_program_path() {
    // The buffer grows until the whole name fits (names may exceed MAX_PATH).
    for (DWORD size = MAX_PATH;; size *= 2) {
        std::vector<wchar_t> buffer(size);
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (n == 0) throw std::runtime_error(win32::error_text(GetLastError()));
        // A cut-off name returns n equal to size, so only a smaller n proves the whole name
        // arrived.
        if (n < size) return std::filesystem::path(std::wstring(buffer.data(), n));
        if (size > 1u << 20) throw std::runtime_error("the program's path is too long");
    }
}

const char* plugin_file_name() { return "tf1.dll"; }

}  // namespace tf1::engine::platform
