/*
 * Answers from isatty on the stream's descriptor; there is no console window here, so wait_for_key
 * returns at once.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace tf1::engine::platform {

bool is_terminal(StandardStream stream) {
    return isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

bool input_is_console_window() { return false; }

void wait_for_key() {}

}  // namespace tf1::engine::platform
