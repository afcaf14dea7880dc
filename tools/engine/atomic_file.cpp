/*
 * Writes a text to a temporary file beside the target and renames it into place, so a reader of
 * the path sees the old contents or the new, not a part; a failure removes the temporary file and
 * throws OutputError.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tf1::engine {

void write_file_atomically(const std::string& path, const std::string& contents) {
    const std::filesystem::path target(path);
    // The same folder keeps the rename within one file system. "out.csv" gives
    // "./.out.csv.XXXXXX".
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    std::string hidden = ".";  // built by appending: GCC 12 warns falsely on "." + string
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temp = (dir / hidden).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw OutputError("cannot write " + path + ": " + std::strerror(errno));
    temp = name.data();

    const char* p = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    while (left > 0 && ok) {
        const ssize_t n = write(fd, p, left);
        // Interrupted before writing anything: retry from the same place.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    const int saved = errno;
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failure.
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(ok ? errno : saved);
        std::remove(temp.c_str());
        throw OutputError("cannot write " + path + ": " + why);
    }
}

}  // namespace tf1::engine
