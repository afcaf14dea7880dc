// The process's environment and processors, for the plug-in's thread
// request (TF1_THREADS): the command sets it once, at start-up, before any
// thread of its own runs, and every plug-in call reads it.
#pragma once

#include <string>

namespace tf1::engine::platform {

// The processors this process may run on (its affinity mask on Linux, its
// mask within its processor group on Windows, one in the page); at least 1.
unsigned processor_count();

// Whether the variable is set (to any value, the empty one included).
bool environment_has(const std::string& name);

// Sets the variable in the process's own environment (on Windows, the
// block the plug-in reads).  Not safe while another thread reads the
// environment: call it before any other thread runs.
void set_environment(const std::string& name, const std::string& value);

}  // namespace tf1::engine::platform
