#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/terminal.h"

namespace tf1::engine::platform {

// A console, not just a character device: _isatty also says yes for NUL.
bool is_terminal(StandardStream stream) {
    const int fd = stream == StandardStream::output ? 1 : 2;
    if (_isatty(fd) == 0) return false;
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

}  // namespace tf1::engine::platform
