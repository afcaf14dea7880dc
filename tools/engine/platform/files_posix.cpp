#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/files.h"

namespace tf1::engine::platform {
namespace {

// The reason access() gave, in words that say whose permission it is.
std::string access_reason(int error, const std::string& what) {
    if (error == EACCES || error == EPERM) return "this user may not " + what + " (permission denied)";
    if (error == EROFS) return "cannot " + what + ": the file system is read-only";
    return "cannot " + what + ": " + std::strerror(error);
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// AT_EACCESS: judged for the effective user, as open() judges it (root may
// write a file whose bits say read-only; an ordinary user may not, even in
// a folder where the rename would succeed).
std::string write_refusal(const std::string& path) {
    if (faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) != 0) return {};
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
    return access_reason(errno, "write it");
}

std::string folder_write_refusal(const std::string& folder) {
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    return access_reason(errno, "create files in the folder " + folder);
}

std::string replace_file(const std::string& path, const std::string& contents) {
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
    if (fd < 0) return std::strerror(errno);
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
        return why;
    }
    return {};
}

}  // namespace tf1::engine::platform
