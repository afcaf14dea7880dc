#include "platform/file_names.h"

namespace tf1::engine::platform {

// std::filesystem::path takes UTF-8 as char8_t on every system; on POSIX a
// name is bytes, which are passed through untouched even where they are not
// UTF-8 (a Latin-1 name stays the file it names).
std::filesystem::path native_path(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return std::filesystem::path(utf8);
#endif
}

std::string utf8_name(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

}  // namespace tf1::engine::platform
