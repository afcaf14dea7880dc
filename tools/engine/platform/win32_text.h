// The Win32 half's text at the system boundary: UTF-8 inside, UTF-16 at
// every call, and the system's own wording of an error.
#pragma once

#include <string>

namespace tf1::engine::platform::win32 {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);
std::string utf8(const wchar_t* text);

// FormatMessageW's text for a GetLastError() code, without the final full
// stop and line break.
std::string error_text(unsigned long code);

}  // namespace tf1::engine::platform::win32
