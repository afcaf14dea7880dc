// The plug-in as this host uses it: loaded by path, its two functions looked
// up by name.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "tf1.h"

namespace tf1::engine {

namespace platform {
class SharedLibrary;
}

class Plugin {
public:
    // Loads exactly the file at `path` (made absolute first, so that no
    // search path is ever consulted).
    explicit Plugin(const std::filesystem::path& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    tf1_model_fn residual() const { return residual_; }
    tf1_model_fn jacobian() const { return jacobian_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::unique_ptr<platform::SharedLibrary> library_;
    tf1_model_fn residual_ = nullptr;
    tf1_model_fn jacobian_ = nullptr;
};

// The plug-in installed beside this executable, found from the executable's
// own location: never from the current directory or a search path.
std::filesystem::path default_plugin_path();

}  // namespace tf1::engine
