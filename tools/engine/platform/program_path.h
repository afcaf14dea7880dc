// Where this program's executable is, from the system, never from argv[0]
// or the current directory: the default plug-in is found beside it.
#pragma once

#include <filesystem>

namespace tf1::engine::platform {

// Throws std::runtime_error when the system cannot say.
std::filesystem::path own_program_path();

// The file name of the plug-in as this system names libraries:
// libtf1.so, or tf1.dll.
const char* plugin_file_name();

}  // namespace tf1::engine::platform
