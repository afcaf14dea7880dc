// WebAssembly loads no libraries: the plug-in is linked into the module
// (module/CMakeLists.txt builds it as a static library there), and whatever
// path the engine asks for, its two functions are the linked ones.
#include <cstring>
#include <string>

#include "platform/shared_library.h"
#include "tf1.h"

namespace tf1::engine::platform {

// Nothing is loaded, so there is no handle.
SharedLibrary::SharedLibrary(const std::string&) { handle_ = nullptr; }

SharedLibrary::~SharedLibrary() = default;

void* SharedLibrary::function(const char* name) const {
    if (std::strcmp(name, "dllfunc1") == 0) return reinterpret_cast<void*>(&dllfunc1);
    if (std::strcmp(name, "dlldfunc1") == 0) return reinterpret_cast<void*>(&dlldfunc1);
    return nullptr;
}

}  // namespace tf1::engine::platform
