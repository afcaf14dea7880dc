#include "platform/command_line.h"

namespace tf1::engine::platform {

// A POSIX program's arguments are bytes, passed through as they are.
std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepare_console() {}

}  // namespace tf1::engine::platform
