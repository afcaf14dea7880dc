// What a fit tells while it runs, on standard error: the long-fit warning
// before it starts and a progress line per iteration when asked (-v), or on
// a terminal (or for a fit announced as long) once it has run for more than
// two seconds.
#pragma once

#include <string>

#include "fit/fit_events.h"

namespace tf1::engine {

// Events of the fit of `file`; each fit gets its own.
FitEvents stderr_messages(const std::string& file, bool verbose, bool on_terminal);

}  // namespace tf1::engine
