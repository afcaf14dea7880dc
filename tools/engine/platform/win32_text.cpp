/*
 * Converts between UTF-8 and UTF-16 with two calls each way, the first to learn the length and the
 * second to fill a string of that size; error_text uses it to return system messages as UTF-8.
 */
#include "platform/win32_text.h"

#include <windows.h>

#include <cwchar>

namespace tf1::engine::platform::win32 {

std::wstring wide(const std::string& utf8) {
    // The call below fails on a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    // With the byte length passed, n counts no terminating null.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string utf8(const wchar_t* text) { return utf8(std::wstring(text ? text : L"")); }

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // No arguments are passed, so placeholders such as %1 must stay as text.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
    // The system allocated this buffer, so it is released once copied.
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "system error " + std::to_string(code);
    return utf8(text);
}

}  // namespace tf1::engine::platform::win32
