#include "io/atomic_file.h"

#include <filesystem>

#include "io/output_paths.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tf1::engine {

void write_file_atomically(const std::string& given_path, const std::string& contents) {
    // Checked again here, for callers that write without a run's checks.
    if (const std::string why = not_regular_reason(given_path); !why.empty())
        throw OutputError("cannot write " + given_path + ": it " + why + "; only regular files are written");
    // Through a symbolic link: the file it names is replaced, the link stays.
    std::error_code ec;
    const std::filesystem::path given = platform::native_path(given_path);
    const bool is_link = std::filesystem::is_symlink(given, ec);
    const std::filesystem::path resolved = is_link ? std::filesystem::weakly_canonical(given, ec) : given;
    const std::string path = ec ? given_path : platform::utf8_name(resolved);
    if (const std::string why = platform::replace_file(path, contents); !why.empty())
        throw OutputError("cannot write " + given_path + ": " + why);
}

}  // namespace tf1::engine
