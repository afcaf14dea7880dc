/*
 * Tells a console from other handles by whether GetConsoleMode succeeds, and waits for a key by
 * reading raw console events.
 */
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

bool input_is_console_window() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void wait_for_key() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Keys pressed before the call are dropped, so an old press cannot end the wait.
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD read = 0;
    // Key releases, mouse and resize events are passed over; a failed read ends the wait too.
    while (ReadConsoleInputW(in, &record, 1, &read) != 0)
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
}

}  // namespace tf1::engine::platform
