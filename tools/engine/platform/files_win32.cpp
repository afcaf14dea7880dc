/*
 * Implements file identity, write checks, block reads and whole-file replacement with Win32 calls,
 * on wide paths made from UTF-8 names. InputFile and OutputFolder keep their HANDLE as an integer,
 * with -1 (INVALID_HANDLE_VALUE) meaning none. A replacement writes a temporary file in the
 * target's folder, flushes and closes it, lets the caller's check look at the target, then moves
 * it over the name. Meanwhile its path sits in a table of atomic slots, which the console handler
 * walks from another thread. Opening and replacing report failure as text, empty on success.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/win32_text.h"

namespace tf1::engine::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns a HANDLE for one scope. It is not copyable, since two owners would close the same handle
// twice. Validity is tested against INVALID_HANDLE_VALUE, which is what CreateFileW returns on
// failure, not null.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Closes early so that the caller sees the result; the handle is then marked invalid so that
    // the destructor does not close it again. Call it only while the handle is valid.
    bool close() {
        const bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

// ".tf1-" and 16 hex digits: short, so that a target of 255 characters has one.
std::wstring temporary_name(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    // Process id 0x1234, tick count 0x10, counter 0 and attempt 1 give .tf1-0000123400000011. The
    // counter separates calls within one tick, and the attempt separates retries; a name already
    // taken is still caught by CREATE_NEW in replace.
    const unsigned long long tag = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                   GetTickCount64() ^ (static_cast<unsigned long long>(counter++) << 16) ^ attempt;
    wchar_t hex[24];
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(tag >> (60 - 4 * i)) & 15];
    hex[16] = 0;
    return std::wstring(L".tf1-") + hex;
}

FileKind kind_of_attributes(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
}

std::optional<FileIdentity> identity_of_handle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
    // The two 32-bit halves form one index: high 1 and low 2 give 4294967298.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The temporary files being written, for the console's handler: a fixed
// table, each slot free (0), being filled (1) or live (2).
struct TemporarySlot {
    std::atomic<int> state{0};
    wchar_t path[2048] = {};
};
TemporarySlot temporaries[16];

TemporarySlot* remember_temporary(const std::wstring& path) {
    if (path.size() >= 2048) return nullptr;  // a longer path is not removed on a signal
    for (TemporarySlot& slot : temporaries) {
        // Set afresh for each slot, because a failed exchange overwrites it with the state it
        // found.
        int free = 0;
        if (!slot.state.compare_exchange_strong(free, 1)) continue;
        std::copy(path.begin(), path.end(), slot.path);
        slot.path[path.size()] = 0;
        // Stored last: the handler reads only slots in state 2, so it never sees a half-copied
        // path.
        slot.state.store(2);
        return &slot;
    }
    // With all 16 slots taken the file is still written, only without an entry here;
    // forget_temporary accepts the null.
    return nullptr;
}

void forget_temporary(TemporarySlot* slot) {
    if (slot) slot->state.store(0);
}

// Windows calls this on a thread of its own while a replacement may be running, hence the atomic
// states.
BOOL WINAPI remove_temporaries(DWORD) {
    for (TemporarySlot& slot : temporaries)
        if (slot.state.load() == 2) DeleteFileW(slot.path);
    return FALSE;  // the next handler (the default one) ends the process
}

}  // namespace

// By volume serial number and file index, as the system names a file; the
// C runtime's st_ino is 0 for every file here.
std::optional<FileIdentity> file_identity(const std::string& path) {
    Handle h(CreateFileW(native_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));  // backup semantics: folders open too
    if (!h.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The read-only attribute, then the file's access list for this user: an
// open for writing that changes nothing (no truncation) judges it as the
// write itself would.
std::string write_refusal(const std::string& path) {
    const std::wstring name = native_path(path).wstring();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // A missing file and a folder both count as no refusal here.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return "it is read-only (its read-only attribute is set)";
    Handle h(CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.valid()) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) return "this user may not write it (access denied)";
    if (code == ERROR_SHARING_VIOLATION) return "another program holds it open: " + win32::error_text(code);
    return "cannot write it: " + win32::error_text(code);
}

// A folder's read-only attribute does not stop new files on Windows, and its
// access list is judged when the file is made: the replace reports that.
std::string folder_write_refusal(const std::string&) { return {}; }

// --- Inputs ---

InputFile::~InputFile() {
    // Standard input is borrowed (owned_ is false) and stays open for the rest of the process.
    if (owned_ && handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string InputFile::open(const std::string& path) {
    const std::wstring name = native_path(path).wstring();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // Folders are caught first, because CreateFileW without backup semantics would report them
    // only as access denied. A missing name falls through, so that CreateFileW supplies the
    // reason.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind_ = FileKind::directory;
        return "it is a directory; only regular files and pipes are read";
    }
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::error_text(GetLastError());
    // GetFileType needs an open handle, so the kind is settled after opening and the handle is
    // closed again on refusal.
    const DWORD type = GetFileType(h);
    kind_ = type == FILE_TYPE_DISK ? FileKind::regular : type == FILE_TYPE_PIPE ? FileKind::pipe
            : type == FILE_TYPE_CHAR ? FileKind::character_device : FileKind::other;
    if (kind_ != FileKind::regular && kind_ != FileKind::pipe) {
        CloseHandle(h);
        return std::string("it is ") + file_kind_words(kind_) + "; only regular files and pipes are read";
    }
    // A pipe gets neither size nor identity.
    if (kind_ == FileKind::regular) {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(h, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
        identity_ = identity_of_handle(h);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    owned_ = true;
    return {};
}

std::string InputFile::open_standard_input() {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "there is no standard input";
    const DWORD type = GetFileType(h);
    // A console is accepted here as a character device, unlike in open.
    kind_ = type == FILE_TYPE_DISK ? FileKind::regular : type == FILE_TYPE_PIPE ? FileKind::pipe
            : type == FILE_TYPE_CHAR ? FileKind::character_device : FileKind::other;
    if (kind_ == FileKind::regular) identity_ = identity_of_handle(h);
    handle_ = reinterpret_cast<std::intptr_t>(h);
    owned_ = false;
    return {};
}

std::ptrdiff_t InputFile::read(char* to, std::size_t capacity, std::string& error) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count: a capacity of 4 GiB would be cut to 0 and look like the end
    // of the input. Capped at 1 GiB, it just gives a shorter read.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (ReadFile(reinterpret_cast<HANDLE>(handle_), to, chunk, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;  // the writer is done
    error = win32::error_text(code);
    return -1;
}

// --- Outputs ---
// The folder is held open without FILE_SHARE_DELETE, so that it cannot be
// renamed or removed while the run holds it: its path keeps naming it.

OutputFolder::~OutputFolder() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    // The source gives up the handle, so its destructor does not close the folder now held here.
    other.handle_ = -1;
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

std::string OutputFolder::open(const std::string& path) {
    HANDLE h = CreateFileW(native_path(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::error_text(GetLastError());
    // The old folder is closed only after the new one has opened; a failed open leaves the object
    // as it was.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = reinterpret_cast<std::intptr_t>(h);
    path_ = path;
    return {};
}

FolderEntry OutputFolder::entry(const std::string& name) const {
    FolderEntry e;
    const std::wstring full = (native_path(path_) / native_path(name)).wstring();
    // These are the attributes of the name itself, not of a link's target, so a dangling link
    // still counts as existing. The CreateFileW below follows the link, and its failure fills
    // unreachable.
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return e;
    e.exists = true;
    e.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Handle h(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr));
    if (!h.valid()) {
        if (e.link) e.unreachable = "a symbolic link that cannot be followed: " + win32::error_text(GetLastError());
        else e.kind = kind_of_attributes(attributes);
        return e;
    }
    const DWORD type = GetFileType(h.get());
    e.kind = type == FILE_TYPE_CHAR ? FileKind::character_device : type == FILE_TYPE_PIPE ? FileKind::pipe
                                                                                          : kind_of_attributes(attributes);
    e.identity = identity_of_handle(h.get());
    return e;
}

std::string OutputFolder::replace(const std::string& name, const std::string& contents,
                                  const std::function<std::string(const FolderEntry&)>& last_check) const {
    const std::filesystem::path dir = native_path(path_);
    const std::filesystem::path target = dir / native_path(name);
    std::wstring temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
        temp = (dir / temporary_name(attempt)).wstring();
        // CREATE_NEW fails if the name exists, so no other file is overwritten, and share mode 0
        // keeps others from opening this one while it is written.
        raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name is worth another attempt; any other error stops the loop and is
        // reported below.
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (raw == INVALID_HANDLE_VALUE) return win32::error_text(GetLastError());
    // Entered only once the file has been created here, so the table never lists a file that
    // someone else made.
    TemporarySlot* const slot = remember_temporary(temp);
    Handle file(raw);

    const char* p = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    while (left > 0 && ok) {
        // WriteFile also takes a 32-bit count: 2.5 GiB goes out as 1, 1 and 0.5 GiB. Empty
        // contents skip the loop and leave an empty file.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file.get(), p, chunk, &written, nullptr) != 0 && written > 0;
        p += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(file.get()) != 0;  // the data is on the disk before the name moves
    // Taken before the close, which could overwrite the last error.
    DWORD code = ok ? 0 : GetLastError();
    // close() stands first so that it runs even after a failed write. The move needs it too: a
    // file open with share mode 0 cannot be renamed.
    ok = file.close() && ok;
    std::string why;
    if (ok && last_check) why = last_check(entry(name));
    if (ok && why.empty() &&
        !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ok = false;
    if (!ok) {
        // A code still 0 means that the close or the move failed, so its error is the last one.
        if (code == 0) code = GetLastError();
        why = win32::error_text(code);
    }
    // Covers a refusal by last_check as well as system errors; after a successful move the
    // temporary name is gone.
    if (!why.empty()) DeleteFileW(temp.c_str());
    forget_temporary(slot);
    return why;
}

std::string replace_file(const std::string& path, const std::string& contents) {
    const std::filesystem::path target = native_path(path);
    OutputFolder folder;
    // A bare name such as a.csv has no parent, so the current folder is opened.
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
    if (std::string why = folder.open(utf8_name(dir)); !why.empty()) return why;
    return folder.replace(utf8_name(target.filename()), contents);
}

// Handlers run newest first, so this one comes before the default that ends the process.
void remove_temporary_files_on_signals() { SetConsoleCtrlHandler(remove_temporaries, TRUE); }

}  // namespace tf1::engine::platform
