#include <windows.h>

#include <atomic>
#include <filesystem>

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/win32_text.h"

namespace tf1::engine::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
    bool close() {
        const bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

// A name for the new file beside the target that no other run picks.
std::wstring temporary_name(const std::wstring& file_name, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const unsigned long long tag = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                   GetTickCount64() ^ (static_cast<unsigned long long>(counter++) << 16) ^ attempt;
    wchar_t hex[24];
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(tag >> (60 - 4 * i)) & 15];
    hex[16] = 0;
    return L"." + file_name + L"." + hex + L".tmp";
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

std::string replace_file(const std::string& path, const std::string& contents) {
    const std::filesystem::path target = native_path(path);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
    std::wstring temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
        temp = (dir / temporary_name(target.filename().wstring(), attempt)).wstring();
        raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (raw == INVALID_HANDLE_VALUE) return win32::error_text(GetLastError());
    Handle file(raw);

    const char* p = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    while (left > 0 && ok) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file.get(), p, chunk, &written, nullptr) != 0 && written > 0;
        p += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(file.get()) != 0;  // the data is on the disk before the name moves
    DWORD code = ok ? 0 : GetLastError();
    ok = file.close() && ok;
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) ok = false;
    if (!ok) {
        if (code == 0) code = GetLastError();
        DeleteFileW(temp.c_str());
        return win32::error_text(code);
    }
    return {};
}

}  // namespace tf1::engine::platform
