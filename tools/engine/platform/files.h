// What the engine asks the system about files: their identity, whether this
// user may write them, and their replacement in one step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tf1::engine::platform {

// Names one file whatever path reaches it: the device and inode on POSIX,
// the volume serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the existing file or folder at path (links followed);
// nothing when it does not exist or cannot be reached.
std::optional<FileIdentity> file_identity(const std::string& path);

// Why this user may not write the existing file at path, as opening it for
// writing would judge it (its permission bits for this user, Windows'
// read-only attribute and access list); empty when it may be written or
// does not exist.
std::string write_refusal(const std::string& path);

// Why no new file can be made in the existing folder `folder`; empty when
// one can.
std::string folder_write_refusal(const std::string& folder);

// Writes contents to a new file beside path and moves it over path in one
// step, after the data reached the disk: path holds the old contents or the
// new ones, never a part.  An existing file keeps its permissions (and
// where this user may, its owner).  Returns the reason on failure (and
// leaves no temporary file), empty on success.
std::string replace_file(const std::string& path, const std::string& contents);

}  // namespace tf1::engine::platform
