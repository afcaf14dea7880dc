// The program's arguments as UTF-8 text, and a console that shows UTF-8.
// On Windows the arguments come from the wide command line (argv is in the
// ANSI code page there, which cannot hold every name); on POSIX they are argv.
#pragma once

#include <string>
#include <vector>

namespace tf1::engine::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes the console (if any) show the UTF-8 the program writes.
void prepare_console();

}  // namespace tf1::engine::platform
