// The plug-in as the WebAssembly tests see it: linked into the test program,
// as the engine links it there (a WebAssembly module loads no libraries).
// Stands in for support/plugin.cpp, which loads the library by path.
#include <cstring>

#include "support/plugin.h"

namespace tf1::test {

const Plugin& plugin() {
    static const Plugin linked{nullptr, "linked into this program", dllfunc1, dlldfunc1};
    return linked;
}

void* find_symbol(const char* name) {
    if (std::strcmp(name, "dllfunc1") == 0) return reinterpret_cast<void*>(dllfunc1);
    if (std::strcmp(name, "dlldfunc1") == 0) return reinterpret_cast<void*>(dlldfunc1);
    return nullptr;
}

}  // namespace tf1::test
