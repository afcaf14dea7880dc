// File names inside the engine are UTF-8 text (std::string); the system
// wants its own form (bytes on POSIX, UTF-16 on Windows).  These two convert
// at the boundary, so a name like mesure-été-温度.csv reaches the system intact.
#pragma once

#include <filesystem>
#include <string>

namespace tf1::engine::platform {

// The system's path for a UTF-8 name (POSIX: the same bytes, valid UTF-8 or not).
std::filesystem::path native_path(const std::string& utf8);

// The UTF-8 name of a system path (POSIX: the same bytes).
std::string utf8_name(const std::filesystem::path& path);

}  // namespace tf1::engine::platform
