// Whether a standard stream is a terminal (a console on Windows): progress
// lines are shown only there.
#pragma once

namespace tf1::engine::platform {

enum class StandardStream { output, error };

bool is_terminal(StandardStream stream);

}  // namespace tf1::engine::platform
