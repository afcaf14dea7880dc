// A plug-in's library, loaded from exactly one file and asked for its
// functions by name.
#pragma once

#include <string>

namespace tf1::engine::platform {

class SharedLibrary {
public:
    // Loads the file at path (UTF-8, made absolute by the caller).  Throws
    // std::runtime_error with the system's reason when it cannot be loaded.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the exported function `name`, or null.
    void* function(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace tf1::engine::platform
