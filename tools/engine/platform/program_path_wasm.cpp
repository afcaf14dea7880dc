// A WebAssembly module has no file of its own: it runs as /tf1/tf1 in its
// in-memory file system, the plug-in linked into it (shared_library_wasm.cpp).
#include "platform/program_path.h"

namespace tf1::engine::platform {

std::filesystem::path own_program_path() { return "/tf1/tf1"; }

const char* plugin_file_name() { return "libtf1.a"; }

}  // namespace tf1::engine::platform
