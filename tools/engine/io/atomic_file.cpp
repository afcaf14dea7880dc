#include "io/atomic_file.h"

#include "io/output_paths.h"
#include "platform/files.h"

namespace tf1::engine {

void write_file_atomically(const std::string& given_path, const std::string& contents) {
    // Checked again here, for callers that write without a run's checks.
    if (const std::string why = not_regular_reason(given_path); !why.empty())
        throw OutputError("cannot write " + given_path + ": it " + why + "; only regular files are written");
    // The replace renames over the target, which asks only the folder: the
    // target's own permission is asked here.
    if (const std::string why = unwritable_reason(given_path); !why.empty())
        throw OutputError("cannot write " + given_path + ": " + why + "; nothing was written");
    // Through a symbolic link: the file it names is replaced, the link stays.
    if (const std::string why = platform::replace_file(write_target(given_path), contents); !why.empty())
        throw OutputError("cannot write " + given_path + ": " + why);
}

}  // namespace tf1::engine
