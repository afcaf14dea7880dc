#include <windows.h>
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/win32_text.h"

namespace tf1::engine::platform {

// argv holds the arguments in the ANSI code page, where é or 温 may be lost;
// the wide command line holds them whole.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

// The program writes UTF-8; the console shows it as such.
void prepare_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace tf1::engine::platform
