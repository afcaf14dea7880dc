/*
 * Loads a plug-in library from an absolute path, looks up its residual and Jacobian functions by
 * name, and reports a library that cannot be loaded or lacks either function as a PluginError
 * naming it. Also works out the default path of the plug-in from the program's own location.
 */
#include "fit/plugin.h"

#include <system_error>

#include "platform/file_names.h"
#include "platform/program_path.h"
#include "platform/shared_library.h"

namespace tf1::engine {

Plugin::Plugin(const std::filesystem::path& path) : path_(std::filesystem::absolute(path)) {
    const std::string name = platform::utf8_name(path_);
    try {
        library_ = std::make_unique<platform::SharedLibrary>(name);
    } catch (const std::exception& e) {
        throw PluginError("cannot load the plug-in " + name + ": " + e.what());
    }
    residual_ = reinterpret_cast<tf1_model_fn>(library_->function("dllfunc1"));
    jacobian_ = reinterpret_cast<tf1_model_fn>(library_->function("dlldfunc1"));
    if (!residual_ || !jacobian_) {
        const std::string missing = !residual_ ? "dllfunc1" : "dlldfunc1";
        throw PluginError("the plug-in " + name + " has no function " + missing);
    }
}

// Defined here, where SharedLibrary is a complete type: the header only declares it, and the
// unique_ptr needs the whole type to delete it.
Plugin::~Plugin() = default;

std::filesystem::path default_plugin_path() {
    std::filesystem::path exe;
    try {
        exe = platform::own_program_path();
    } catch (const std::exception& e) {
        throw PluginError(std::string("cannot find this program's own location: ") + e.what());
    }
    // Beside the program in the build tree (and in a Windows bundle); in an
    // installed tree, in the library directory found from the program's own
    // directory.
    std::error_code ec;
    // The error_code form of exists does not throw on a file system error; the installed path is
    // then the answer.
    const std::filesystem::path beside = exe.parent_path() / platform::plugin_file_name();
    if (std::filesystem::exists(beside, ec)) return beside;
    return (exe.parent_path() / TF1_INSTALLED_PLUGIN).lexically_normal();
}

}  // namespace tf1::engine
