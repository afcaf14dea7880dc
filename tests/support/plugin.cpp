/*
 * Loads the plug-in library on first use and resolves its two model functions by name, throwing if
 * the library or either function is missing. Later symbol lookups go through the same handle.
 */
#include "plugin.h"

#include <cstdlib>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tf1::test {
namespace {

std::string library_path() {
    // An empty TF1_LIBRARY counts as unset.
    if (const char* env = std::getenv("TF1_LIBRARY"); env && *env) return env;
#if defined(_WIN32)
    char exe[MAX_PATH];
    const DWORD len = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir(exe, len);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, leaving the bare file
    // name.
    return dir.substr(0, dir.find_last_of("\\/") + 1) + "tf1.dll";
#else
    return TF1_DEFAULT_LIBRARY;
#endif
}

void* open_library(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    // RTLD_NOW makes unresolved symbols fail here rather than during a later call.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* lookup(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

Plugin load() {
    Plugin p;
    p.path = library_path();
    p.handle = open_library(p.path);
    if (!p.handle) throw std::runtime_error("cannot load the plug-in " + p.path);
    p.residual = reinterpret_cast<tf1_model_fn>(lookup(p.handle, "dllfunc1"));
    p.jacobian = reinterpret_cast<tf1_model_fn>(lookup(p.handle, "dlldfunc1"));
    if (!p.residual || !p.jacobian)
        throw std::runtime_error("the plug-in " + p.path + " lacks dllfunc1 or dlldfunc1");
    return p;
}

}  // namespace

const Plugin& plugin() {
    // If load throws, the static stays uninitialised and the next call tries again.
    static const Plugin loaded = load();
    return loaded;
}

void* find_symbol(const char* name) { return lookup(plugin().handle, name); }

}  // namespace tf1::test
