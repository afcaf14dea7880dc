// The plug-in loaded as a host loads it: by path, then each function by name.
#pragma once

#include <string>

#include "tf1.h"

namespace tf1::test {

struct Plugin {
    void* handle = nullptr;  // HMODULE on Windows, dlopen handle elsewhere
    std::string path;
    tf1_model_fn residual = nullptr;   // dllfunc1
    tf1_model_fn jacobian = nullptr;   // dlldfunc1
};

// Loaded once per test program: the path in TF1_LIBRARY if set, else the
// library of this build (beside the test program on Windows).
const Plugin& plugin();

// Looks up any exported name in the loaded plug-in; null if absent.
void* find_symbol(const char* name);

}  // namespace tf1::test
