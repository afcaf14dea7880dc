#include <windows.h>

#include <stdexcept>

#include "platform/shared_library.h"
#include "platform/win32_text.h"

namespace tf1::engine::platform {

// LOAD_WITH_ALTERED_SEARCH_PATH: the plug-in's own imports are looked for
// beside it first, as for a program in that folder; the plug-in itself is
// named by its absolute path, so no search path finds another one.
SharedLibrary::SharedLibrary(const std::string& path) {
    handle_ = LoadLibraryExW(win32::wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle_) throw std::runtime_error(win32::error_text(GetLastError()));
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::function(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace tf1::engine::platform
