#include "io/atomic_file.h"

#include <optional>

#include "io/output_paths.h"

namespace tf1::engine {

void write_file_atomically(const std::string& path, const std::string& contents) {
    // Checked here, for callers that write without a run's checks.
    std::optional<RunOutputs> checked;
    try {
        checked.emplace(std::vector<RunFile>{{"output", path}}, std::vector<RunFile>{});
    } catch (const UsageError& e) {
        throw OutputError(std::string("cannot write: ") + e.what());
    }
    checked->write(path, contents);
}

}  // namespace tf1::engine
