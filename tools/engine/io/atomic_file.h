// Files that appear whole or not at all: written beside the target, then
// renamed over it, so a failed run never leaves a damaged file behind.
#pragma once

#include <stdexcept>

#include "core/errors.h"
#include <string>

namespace tf1::engine {

void write_file_atomically(const std::string& path, const std::string& contents);

}  // namespace tf1::engine
