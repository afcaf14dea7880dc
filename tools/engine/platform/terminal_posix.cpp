#include <unistd.h>

#include "platform/terminal.h"

namespace tf1::engine::platform {

bool is_terminal(StandardStream stream) {
    return isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

}  // namespace tf1::engine::platform
