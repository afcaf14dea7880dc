#include "io/output_paths.h"

#include <filesystem>
#include <optional>

#include "core/errors.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tf1::engine {
namespace {

struct Identity {
    platform::FileIdentity file;
    std::string name;  // empty for an existing file; the name within the directory otherwise
    bool operator==(const Identity&) const = default;
};

std::filesystem::path folder_of(const std::string& path) {
    const std::filesystem::path p = platform::native_path(path);
    return p.has_parent_path() ? p.parent_path() : ".";
}

// Why no file can be made in the folder of path; empty when one can be tried.
std::string folder_problem(const std::string& path) {
    const std::filesystem::path dir = folder_of(path);
    const std::string name = platform::utf8_name(dir);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(dir, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "the folder " + name + " does not exist";
    if (ec) return "cannot reach the folder " + name + ": " + ec.message();
    if (status.type() != std::filesystem::file_type::directory) return name + " is not a folder";
    return {};
}

std::optional<Identity> identity_of(const std::string& path) {
    if (const std::optional<platform::FileIdentity> id = platform::file_identity(path)) return Identity{*id, {}};
    const std::optional<platform::FileIdentity> folder = platform::file_identity(platform::utf8_name(folder_of(path)));
    if (!folder) return std::nullopt;
    return Identity{*folder, platform::utf8_name(platform::native_path(path).filename())};
}

std::string named(const RunFile& f) { return f.role + " " + f.path; }

}  // namespace

std::string write_target(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path given = platform::native_path(path);
    if (!std::filesystem::is_symlink(given, ec)) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(given, ec);
    return ec ? path : platform::utf8_name(resolved);
}

std::string unwritable_reason(const std::string& path) {
    const std::string target = write_target(path);
    if (std::string why = platform::write_refusal(target); !why.empty()) return why;
    return platform::folder_write_refusal(platform::utf8_name(folder_of(target)));
}

std::string not_regular_reason(const std::string& path) {
    std::error_code ec;
    switch (std::filesystem::status(platform::native_path(path), ec).type()) {
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::regular: return {};
        case std::filesystem::file_type::directory: return "is a directory";
        case std::filesystem::file_type::character: return "is a character device";
        case std::filesystem::file_type::block: return "is a block device";
        case std::filesystem::file_type::fifo: return "is a FIFO";
        case std::filesystem::file_type::socket: return "is a socket";
        default: return "is not a regular file";
    }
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
        if (id)
            if (const std::string why = unwritable_reason(out.path); !why.empty())
                throw UsageError(named(out) + ": " + why + "; nothing was written");
        for (std::size_t k = 0; k < seen.size(); ++k)
            if (seen[k].first == *id)
                throw UsageError(named(out) + " is the same file as " + (k < input_count ? "the input " : "") +
                                 named(*seen[k].second) + "; refusing to write over it");
        seen.emplace_back(*id, &out);
    }
}

}  // namespace tf1::engine
