// What the engine asks the system about files: their identity, whether this
// user may write them, inputs opened once and read in blocks, and outputs
// replaced in one step inside a folder opened once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// What a name leads to (links followed).
enum class FileKind { missing, regular, pipe, directory, character_device, block_device, socket, other };

// "a directory", "a character device", ... (empty for missing and regular).
const char* file_kind_words(FileKind kind);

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

// An input opened once for reading: a regular file or a pipe (a device, a
// folder or a socket is refused before it is opened, so that nothing is
// read from /dev/zero or a terminal by mistake), or standard input.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path; empty on success, else the reason ("No such file or
    // directory", "it is a character device; only regular files and pipes
    // are read").
    std::string open(const std::string& path);
    // Standard input, whatever it is (the user named it).
    std::string open_standard_input();

    FileKind kind() const { return kind_; }
    // A regular file's size when it was opened.
    std::optional<std::uint64_t> size() const { return size_; }
    std::optional<FileIdentity> identity() const { return identity_; }

    // Up to `capacity` bytes into `to`: the count read, 0 at the end, or -1
    // with the reason in `error`.
    std::ptrdiff_t read(char* to, std::size_t capacity, std::string& error);

private:
    std::intptr_t handle_ = -1;
    bool owned_ = false;
    FileKind kind_ = FileKind::missing;
    std::optional<std::uint64_t> size_;
    std::optional<FileIdentity> identity_;
};

// An entry of a folder as its name finds it now.
struct FolderEntry {
    bool exists = false;  // the name is there (a dangling link included)
    bool link = false;    // the name is a symbolic link
    FileKind kind = FileKind::missing;        // what it leads to (links followed)
    std::optional<FileIdentity> identity;     // of what it leads to
    std::string unreachable;                  // why a link leads nowhere ("a loop of links", ...)
};

// A folder opened once: what is checked in it is where the file is written,
// even when its path names another folder by the time of the write.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Opens the folder at path; empty on success, else the reason.
    std::string open(const std::string& path);
    const std::string& path() const { return path_; }

    FolderEntry entry(const std::string& name) const;

    // Writes contents to a new file in this folder under a short hidden
    // name and moves it to `name` in one step, after the data reached the
    // disk: `name` holds the old contents or the new ones, never a part.  A
    // link at `name` is replaced, never followed.  An existing file keeps
    // its permissions (and where this user may, its owner).  Just before
    // the move, last_check (if given) sees the entry as it is then and may
    // refuse with a reason.  Returns the reason on failure (and leaves no
    // temporary file), empty on success.
    std::string replace(const std::string& name, const std::string& contents,
                        const std::function<std::string(const FolderEntry&)>& last_check = {}) const;

private:
    std::intptr_t handle_ = -1;
    std::string path_;
};

// Replaces the file at path as OutputFolder::replace does, in its folder.
std::string replace_file(const std::string& path, const std::string& contents);

// The temporary files of replacements under way are removed when the
// process is ended by SIGINT, SIGTERM or SIGHUP (Windows: Ctrl+C, Ctrl+Break,
// closing the console), which then ends the process as it would have.  For
// a program, never a library's host: it sets the process's handlers.
void remove_temporary_files_on_signals();

}  // namespace tf1::engine::platform
