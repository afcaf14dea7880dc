// Files that appear whole or not at all: written beside the target, then
// renamed over it, so a failed run never leaves a damaged file behind.
// (RunOutputs checks a run's outputs against its inputs and writes them.)
#pragma once

#include <string>

#include <string>

#include "core/errors.h"

namespace tf1::engine {

// Checks path as a run's only output and writes it; OutputError on failure.
void write_file_atomically(const std::string& path, const std::string& contents);

}  // namespace tf1::engine
