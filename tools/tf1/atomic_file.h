// Files that appear whole or not at all: written beside the target, then
// renamed over it, so a failed run never leaves a damaged file behind.
#pragma once

#include <stdexcept>
#include <string>

namespace tf1::tool {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void write_file_atomically(const std::string& path, const std::string& contents);

}  // namespace tf1::tool
