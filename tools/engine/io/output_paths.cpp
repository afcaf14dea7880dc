/*
 * Settles before the work starts where each output will go, and later writes it through the folder
 * opened then. The constructor records the identities of the inputs first, then takes the outputs
 * in order: it follows a link, opens the folder, looks at the entry and compares it with all files
 * seen so far. The first problem throws, so a constructed object holds only outputs that passed.
 * write finds its output by the path text and compares the name with the inputs once more.
 */
#include "io/output_paths.h"

#include <filesystem>
#include <optional>

#include "core/errors.h"
#include "platform/file_names.h"

namespace tf1::engine {
namespace {

// Two spellings of or hard links to one existing file compare equal, because the name is left
// empty for it. A file still to be made is known by its folder's identity and its name, which is
// never empty, so the two forms cannot be mistaken for each other.
struct Identity {
    platform::FileIdentity file;
    std::string name;  // empty for an existing file; the name within the directory otherwise
    bool operator==(const Identity&) const = default;
};

// A plain "out.txt" has no parent path, and its folder is then the current one.
std::filesystem::path folder_of(const std::filesystem::path& p) { return p.has_parent_path() ? p.parent_path() : "."; }

// Why no file can be made in the folder of path; empty when one can be tried.
std::string folder_problem(const std::filesystem::path& path) {
    const std::filesystem::path dir = folder_of(path);
    const std::string name = platform::utf8_name(dir);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(dir, ec);
    // Tested before ec, because a missing folder can set ec too and would then get the vaguer
    // message below.
    if (status.type() == std::filesystem::file_type::not_found) return "the folder " + name + " does not exist";
    if (ec) return "cannot reach the folder " + name + ": " + ec.message();
    if (status.type() != std::filesystem::file_type::directory) return name + " is not a folder";
    // Empty tells the constructor to report the reason that opening the folder gave instead.
    return {};
}

std::string named(const RunFile& f) { return f.role + " " + f.path; }

// The file a write to path replaces: where a symbolic link leads, else path.
std::filesystem::path write_target(const RunFile& out) {
    const std::filesystem::path given = platform::native_path(out.path);
    std::error_code ec;
    if (!std::filesystem::is_symlink(given, ec)) return given;
    const std::filesystem::path resolved = std::filesystem::canonical(given, ec);
    // A link that leads nowhere cannot be resolved; the link's own path is returned and the
    // constructor judges the entry found there.
    return ec ? given : resolved;
}

}  // namespace

std::string unwritable_reason(const std::string& path) {
    const std::filesystem::path target = platform::native_path(path);
    // The file's own refusal comes first; the folder is asked only when the file raises none.
    if (std::string why = platform::write_refusal(path); !why.empty()) return why;
    return platform::folder_write_refusal(platform::utf8_name(folder_of(target)));
}

RunOutputs::RunOutputs(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs) {
    // The pointers refer to elements of the two argument vectors, which stay unchanged while the
    // constructor runs.
    std::vector<std::pair<Identity, const RunFile*>> seen;
    for (const RunFile& in : inputs)
        if (const std::optional<platform::FileIdentity> id = platform::file_identity(in.path)) {
            // Only inputs with an identity get here; the others take no part in the comparisons.
            seen.push_back({Identity{*id, {}}, &in});
            inputs_.emplace_back(*id, in);
        }
    // Entries of seen below this index are inputs and the later ones outputs, which decides the
    // wording of the clash message.
    const std::size_t input_count = seen.size();
    for (const RunFile& out : outputs) {
        if (out.path.empty()) throw UsageError(out.role + " needs a file name; the name given is empty");
        const std::filesystem::path target = write_target(out);
        Output o{out, {}, platform::utf8_name(target.filename())};
        // Said now, not after a fit that may have taken minutes.
        if (std::string why = o.folder.open(platform::utf8_name(folder_of(target))); !why.empty()) {
            const std::string problem = folder_problem(target);
            throw UsageError(out.role + ": cannot write " + out.path + ": " + (problem.empty() ? why : problem));
        }
        // A path ending in a slash has an empty file name, and "dir/.." ends in "..".
        if (o.name.empty() || o.name == "." || o.name == "..")
            throw UsageError(named(out) + ": names a folder; only regular files are written");
        const platform::FolderEntry entry = o.folder.entry(o.name);
        if (!entry.unreachable.empty())
            throw UsageError(named(out) + ": it is " + entry.unreachable + "; refusing to write through it");
        if (entry.kind != platform::FileKind::missing && entry.kind != platform::FileKind::regular)
            throw UsageError(named(out) + ": is " + platform::file_kind_words(entry.kind) +
                             "; only regular files are written");
        const std::optional<platform::FileIdentity> folder = o.folder.entry(".").identity;
        // With neither file made yet, "a/new.txt" and "./a/new.txt" both become the identity of a
        // plus "new.txt", and the second is refused.
        const Identity id = entry.identity ? Identity{*entry.identity, {}} : Identity{folder.value_or(platform::FileIdentity{}), o.name};
        if (entry.identity)
            if (const std::string why = unwritable_reason(platform::utf8_name(target)); !why.empty())
                throw UsageError(named(out) + ": " + why + "; nothing was written");
        for (std::size_t k = 0; k < seen.size(); ++k)
            if (seen[k].first == id)
                throw UsageError(named(out) + " is the same file as " + (k < input_count ? "the input " : "") +
                                 named(*seen[k].second) + "; refusing to write over it");
        // Added after the comparison, so an output is not compared with itself but later ones are
        // compared with it.
        seen.emplace_back(id, &out);
        outputs_.push_back(std::move(o));
    }
}

void RunOutputs::write(const std::string& path, const std::string& contents) const {
    const Output* o = nullptr;
    for (const Output& candidate : outputs_)
        if (candidate.file.path == path) o = &candidate;
    // The path must be spelled as it was given to the constructor, since the search compares text
    // and not identity.
    if (!o) throw OutputError("cannot write " + path + ": it was not among the outputs checked");
    const std::vector<std::pair<platform::FileIdentity, RunFile>>& inputs = inputs_;
    // The name as it is just before the new file takes it: an input may have
    // been moved or linked there while the run worked.
    const auto last_check = [&](const platform::FolderEntry& now) -> std::string {
        // Nothing has the name, so no input can be lost. The test also keeps an absent identity
        // from equalling that of an input that is gone.
        if (!now.identity) return {};
        // The recorded identity catches an input moved to this name during the run; the fresh one
        // catches an input whose path has come to mean another file.
        for (const auto& [id, in] : inputs)
            if (id == *now.identity || platform::file_identity(in.path) == now.identity)
                return "it leads to the input " + named(in) + " now (it changed during the run); refusing to write over "
                       "it, nothing was written";
        return {};
    };
    if (const std::string why = o->folder.replace(o->name, contents, last_check); !why.empty())
        throw OutputError(named(o->file) + ": cannot write it: " + why);
}

}  // namespace tf1::engine
