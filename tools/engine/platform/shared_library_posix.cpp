#include <dlfcn.h>

#include <stdexcept>

#include "platform/shared_library.h"

namespace tf1::engine::platform {

SharedLibrary::SharedLibrary(const std::string& path) {
    // RTLD_LOCAL: the plug-in's symbols serve only the lookups below.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw std::runtime_error(why ? why : "unknown error");
    }
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::function(const char* name) const { return dlsym(handle_, name); }

}  // namespace tf1::engine::platform
