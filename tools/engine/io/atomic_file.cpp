#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "io/output_paths.h"

namespace tf1::engine {

void write_file_atomically(const std::string& given_path, const std::string& contents) {
    // Checked again here, for callers that write without a run's checks.
    if (const std::string why = not_regular_reason(given_path); !why.empty())
        throw OutputError("cannot write " + given_path + ": it " + why + "; only regular files are written");
    // Through a symbolic link: the file it names is replaced, the link stays.
    std::error_code ec;
    const bool is_link = std::filesystem::is_symlink(given_path, ec);
    const std::filesystem::path resolved =
        is_link ? std::filesystem::weakly_canonical(given_path, ec) : std::filesystem::path(given_path);
    const std::string path = ec ? given_path : resolved.string();
    // An existing file keeps its permissions and (where allowed) its owner.
    struct stat old {};
    const bool exists = stat(path.c_str(), &old) == 0;

    const std::filesystem::path target(path);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    std::string hidden = ".";  // built by appending: GCC 12 warns falsely on "." + string
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temp = (dir / hidden).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw OutputError("cannot write " + given_path + ": " + std::strerror(errno));
    temp = name.data();

    const char* p = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    while (left > 0 && ok) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    const int saved = errno;
    ok = ok && fchmod(fd, exists ? (old.st_mode & 07777) : 0644) == 0 && fsync(fd) == 0;
    if (ok && exists && fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not the owner's to give: the file keeps this user's ownership.
    }
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(ok ? errno : saved);
        std::remove(temp.c_str());
        throw OutputError("cannot write " + given_path + ": " + why);
    }
}

}  // namespace tf1::engine
