#include "io/output_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "api/errors.h"

namespace tf1::engine {
namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // empty for an existing file; the name within the directory otherwise
    bool operator==(const Identity&) const = default;
};

std::filesystem::path folder_of(const std::string& path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path() : ".";
}

// Why no file can be made in the folder of path; empty when one can be tried.
std::string folder_problem(const std::string& path) {
    const std::filesystem::path dir = folder_of(path);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "the folder " + dir.string() + " does not exist"
                                                   : "cannot reach the folder " + dir.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
    return {};
}

std::optional<Identity> identity_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return Identity{st.st_dev, st.st_ino, {}};
    if (stat(folder_of(path).c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, std::filesystem::path(path).filename().string()};
}

std::string named(const RunFile& f) { return f.role + " " + f.path; }

}  // namespace

std::string not_regular_reason(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISCHR(st.st_mode)) return "is a character device";
    if (S_ISBLK(st.st_mode)) return "is a block device";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO";
    if (S_ISSOCK(st.st_mode)) return "is a socket";
    return "is not a regular file";
}

void check_run_files(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs) {
    std::vector<std::pair<Identity, const RunFile*>> seen;
    for (const RunFile& in : inputs)
        if (const std::optional<Identity> id = identity_of(in.path); id && id->name.empty()) seen.emplace_back(*id, &in);
    const std::size_t input_count = seen.size();
    for (const RunFile& out : outputs) {
        if (const std::string why = not_regular_reason(out.path); !why.empty())
            throw UsageError(named(out) + ": " + why + "; only regular files are written");
        const std::optional<Identity> id = identity_of(out.path);
        // Said now, not after a fit that may have taken minutes.
        if (!id || !id->name.empty())
            if (const std::string why = folder_problem(out.path); !why.empty())
                throw UsageError(out.role + ": cannot write " + out.path + ": " + why);
        for (std::size_t k = 0; k < seen.size(); ++k)
            if (seen[k].first == *id)
                throw UsageError(named(out) + " is the same file as " + (k < input_count ? "the input " : "") +
                                 named(*seen[k].second) + "; refusing to write over it");
        seen.emplace_back(*id, &out);
    }
}

}  // namespace tf1::engine
