// The files a run reads and writes, checked together before any work is
// done, so that no output can replace an input, another output of the same
// run, or something that is not a regular file.
#pragma once

#include <string>
#include <vector>

namespace tf1::engine {

// A file of the run and how the user named it ("--save", "data file").
struct RunFile {
    std::string role;
    std::string path;
};

// Throws UsageError when an output
//   - exists and is not a regular file (a device, a FIFO, a directory, or a
//     symbolic link to one of those),
//   - is the same file as an input, or
//   - is the same file as another output, or
//   - does not exist and its folder does not exist either (or is not a folder),
//   - exists and this user may not write it (unwritable_reason), or lies in
//     a folder where this user may not make the new file that replaces it.
// Files are compared by identity (device and inode), not by spelling; an
// output that does not exist yet is identified by its directory's identity
// and its name.  Inputs that do not exist are left to the reader.
void check_run_files(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs);

// Why this user may not write the output at path (which exists), as opening
// it for writing would judge it: "this user may not write it (permission
// denied)", "it is read-only (its read-only attribute is set)"; empty when it
// may be written.  The replace itself would not ask: renaming over a file
// needs only the folder's permission.
std::string unwritable_reason(const std::string& path);

// The file a write to path replaces: the file a symbolic link names, else path.
std::string write_target(const std::string& path);

// "is a directory", "is a FIFO", ... for an existing file that is not a
// regular one; empty for a regular file or a path that does not exist.
std::string not_regular_reason(const std::string& path);

}  // namespace tf1::engine
