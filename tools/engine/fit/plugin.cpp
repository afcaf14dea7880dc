#include "fit/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

namespace tf1::engine {

Plugin::Plugin(const std::filesystem::path& path) : path_(std::filesystem::absolute(path)) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw PluginError("cannot load the plug-in " + path_.string() + ": " + (why ? why : "unknown error"));
    }
    residual_ = reinterpret_cast<tf1_model_fn>(dlsym(handle_, "dllfunc1"));
    jacobian_ = reinterpret_cast<tf1_model_fn>(dlsym(handle_, "dlldfunc1"));
    if (!residual_ || !jacobian_) {
        const std::string missing = !residual_ ? "dllfunc1" : "dlldfunc1";
        dlclose(handle_);
        throw PluginError("the plug-in " + path_.string() + " has no function " + missing);
    }
}

Plugin::~Plugin() { dlclose(handle_); }

std::filesystem::path default_plugin_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw PluginError("cannot find this program's own location: " + ec.message());
    // Beside the program in the build tree; in an installed tree, in the
    // library directory found from the program's own directory.
    const std::filesystem::path beside = exe.parent_path() / "libtf1.so";
    if (std::filesystem::exists(beside, ec)) return beside;
    return (exe.parent_path() / TF1_INSTALLED_PLUGIN).lexically_normal();
}

}  // namespace tf1::engine
