#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files.h"

namespace tf1::engine::platform {
namespace {

// The reason access() gave, in words that say whose permission it is.
std::string access_reason(int error, const std::string& what) {
    if (error == EACCES || error == EPERM) return "this user may not " + what + " (permission denied)";
    if (error == EROFS) return "cannot " + what + ": the file system is read-only";
    return "cannot " + what + ": " + std::strerror(error);
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISFIFO(mode)) return FileKind::pipe;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISCHR(mode)) return FileKind::character_device;
    if (S_ISBLK(mode)) return FileKind::block_device;
    if (S_ISSOCK(mode)) return FileKind::socket;
    return FileKind::other;
}

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The temporary files being written, for the signal handler: a fixed table
// (no allocation, no lock), each slot free (0), being filled (1) or live (2).
struct TemporarySlot {
    std::atomic<int> state{0};
    int folder = -1;
    char name[32] = {};
};
TemporarySlot temporaries[64];

TemporarySlot* remember_temporary(int folder, const char* name) {
    for (TemporarySlot& slot : temporaries) {
        int free = 0;
        if (!slot.state.compare_exchange_strong(free, 1)) continue;
        slot.folder = folder;
        std::snprintf(slot.name, sizeof slot.name, "%s", name);
        slot.state.store(2);
        return &slot;
    }
    return nullptr;  // more than 64 at once: this one is not removed on a signal
}

void forget_temporary(TemporarySlot* slot) {
    if (slot) slot->state.store(0);
}

extern "C" void remove_temporaries_and_end(int signal_number) {
    for (TemporarySlot& slot : temporaries)
        if (slot.state.load() == 2) unlinkat(slot.folder, slot.name, 0);
    // As the process would have ended without the handler.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// ".tf1-" and six letters: short, so that a target of 255 bytes has one.
std::string temporary_name(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = (static_cast<std::uint64_t>(getpid()) << 40) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (static_cast<std::uint64_t>(counter++) << 32) ^
                      attempt;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = ".tf1-";
    for (int i = 0; i < 6; ++i, x /= 62) name += letters[x % 62];
    return name;
}

bool write_all(int fd, const std::string& contents) {
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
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

// --- Inputs ---

InputFile::~InputFile() {
    if (owned_ && handle_ >= 0) close(static_cast<int>(handle_));
}

std::string InputFile::open(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    kind_ = kind_of(st.st_mode);
    // Asked before opening: opening a device may wait or act (a terminal, a tape).
    if (kind_ != FileKind::regular && kind_ != FileKind::pipe)
        return std::string("it is ") + file_kind_words(kind_) + "; only regular files and pipes are read";
    // A regular file opened without waiting, in case a pipe took its place since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (kind_ == FileKind::regular ? O_NONBLOCK : 0));
    if (fd < 0) return std::strerror(errno);
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || kind_of(opened.st_mode) != kind_) {
        close(fd);
        return "it changed while it was opened";
    }
    if (kind_ == FileKind::regular) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size_ = static_cast<std::uint64_t>(opened.st_size);
    }
    identity_ = identity_of(opened);
    handle_ = fd;
    owned_ = true;
    return {};
}

std::string InputFile::open_standard_input() {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return std::strerror(errno);
    kind_ = kind_of(st.st_mode);
    if (kind_ == FileKind::regular) size_ = static_cast<std::uint64_t>(st.st_size);
    identity_ = identity_of(st);
    handle_ = STDIN_FILENO;
    owned_ = false;
    return {};
}

std::ptrdiff_t InputFile::read(char* to, std::size_t capacity, std::string& error) {
    while (true) {
        const ssize_t n = ::read(static_cast<int>(handle_), to, capacity);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return -1;
    }
}

// --- Outputs ---

OutputFolder::~OutputFolder() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) close(static_cast<int>(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

std::string OutputFolder::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = fd;
    path_ = path;
    return {};
}

FolderEntry OutputFolder::entry(const std::string& name) const {
    FolderEntry e;
    const int folder = static_cast<int>(handle_);
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    e.exists = true;
    e.link = S_ISLNK(st.st_mode);
    if (fstatat(folder, name.c_str(), &st, 0) != 0) {
        e.unreachable = errno == ELOOP    ? "a loop of symbolic links"
                        : errno == ENOENT ? "a symbolic link to a file that does not exist"
                                          : std::string("a symbolic link that cannot be followed: ") + std::strerror(errno);
        return e;
    }
    e.kind = kind_of(st.st_mode);
    e.identity = identity_of(st);
    return e;
}

std::string OutputFolder::replace(const std::string& name, const std::string& contents,
                                  const std::function<std::string(const FolderEntry&)>& last_check) const {
    const int folder = static_cast<int>(handle_);
    // An existing file keeps its permissions and (where allowed) its owner.
    struct stat old {};
    const bool exists = fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);

    std::string temp;
    int fd = -1;
    // Where the system allows it, the new file has no name until it is whole
    // and checked: a write killed outright (SIGKILL, a crash, a power cut)
    // leaves nothing behind.  It is named through /proc, which must be there.
    bool unnamed = false;
#if defined(__linux__) && defined(O_TMPFILE)
    if (access("/proc/self/fd", X_OK) == 0) {
        fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        unnamed = fd >= 0;
    }
#endif
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporary_name(attempt);
        fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return std::strerror(errno);
    }
    if (fd < 0) return std::strerror(EEXIST);
    // Remembered once it is ours: a signal never removes another run's file.
    TemporarySlot* slot = unnamed ? nullptr : remember_temporary(folder, temp.c_str());

    bool ok = write_all(fd, contents);
    int saved = errno;
    ok = ok && fchmod(fd, exists ? (old.st_mode & 07777) : 0644) == 0 && fsync(fd) == 0;
    if (!ok && saved == 0) saved = errno;
    if (ok && exists && fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not the owner's to give: the file keeps this user's ownership.
    }
    std::string why;
    if (!ok) why = std::strerror(saved != 0 ? saved : errno);
    if (ok && last_check) why = last_check(entry(name));
    if (why.empty() && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            temp = temporary_name(attempt);
            if (linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST || attempt == 99) {
                why = std::strerror(errno);
                temp.clear();
                break;
            }
        }
        if (!temp.empty()) slot = remember_temporary(folder, temp.c_str());
    }
    if (close(fd) != 0 && why.empty()) why = std::strerror(errno);
    // renameat replaces the name itself: a link there is not followed.
    if (why.empty() && renameat(folder, temp.c_str(), folder, name.c_str()) != 0) why = std::strerror(errno);
    if (!why.empty() && !temp.empty()) unlinkat(folder, temp.c_str(), 0);
    forget_temporary(slot);
    return why;
}

std::string replace_file(const std::string& path, const std::string& contents) {
    const std::filesystem::path target(path);
    OutputFolder folder;
    if (std::string why = folder.open(target.has_parent_path() ? target.parent_path().string() : "."); !why.empty())
        return why;
    return folder.replace(target.filename().string(), contents);
}

void remove_temporary_files_on_signals() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // A signal the process was told to ignore (nohup) stays ignored.
        if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

}  // namespace tf1::engine::platform
