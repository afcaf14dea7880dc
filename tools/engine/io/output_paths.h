// The files a run reads and writes, checked together before any work is
// done, so that no output can replace an input, another output of the same
// run, or something that is not a regular file; and checked again when each
// is written, in the folder that was checked.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tf1::engine {

// A file of the run and how the user named it ("--save", "data file").
struct RunFile {
    std::string role;
    std::string path;
};

// The outputs of a run with their folders held open from the check to the
// write, and the identities of its inputs.
class RunOutputs {
public:
    RunOutputs() = default;
    // Throws UsageError when an output
    //   - has an empty name,
    //   - exists and is not a regular file (a device, a FIFO, a directory, or a
    //     symbolic link to one of those), or is a symbolic link that leads
    //     nowhere (to a missing file, or round a loop),
    //   - is the same file as an input, or
    //   - is the same file as another output, or
    //   - does not exist and its folder does not exist either (or is not a folder),
    //   - exists and this user may not write it (unwritable_reason), or lies in
    //     a folder where this user may not make the new file that replaces it.
    // Files are compared by identity (device and inode), not by spelling; an
    // output that does not exist yet is identified by its directory's identity
    // and its name.  Inputs that do not exist are left to the reader.  An
    // output given as a symbolic link is written where the link leads.
    RunOutputs(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs);

    // Writes the output that was given as `path` atomically, in the folder
    // checked (even if its path leads elsewhere by now).  Just before the
    // new file takes the name, the name is looked at again: if it leads to
    // an input by then (a link put there during the run, an input moved
    // there), nothing is written and OutputError says why.  A link that
    // appeared there since is replaced, never followed.
    void write(const std::string& path, const std::string& contents) const;

private:
    struct Output {
        RunFile file;
        platform::OutputFolder folder;
        std::string name;  // within the folder
    };
    std::vector<Output> outputs_;
    std::vector<std::pair<platform::FileIdentity, RunFile>> inputs_;
};

// Why this user may not write the output at path (which exists), as opening
// it for writing would judge it: "this user may not write it (permission
// denied)", "it is read-only (its read-only attribute is set)"; empty when it
// may be written.  The replace itself would not ask: renaming over a file
// needs only the folder's permission.
std::string unwritable_reason(const std::string& path);

}  // namespace tf1::engine
