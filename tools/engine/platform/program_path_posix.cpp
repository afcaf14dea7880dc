/*
 * Follows the kernel's /proc/self/exe link to the running executable and turns a failed read into
 * an exception with the system's message.
 */
#include <stdexcept>
#include <system_error>

#include "platform/program_path.h"

namespace tf1::engine::platform {

std::filesystem::path own_program_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error(ec.message());
    return exe;
}

const char* plugin_file_name() { return "libtf1.so"; }

}  // namespace tf1::engine::platform
