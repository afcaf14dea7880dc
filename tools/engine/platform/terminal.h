// Whether a standard stream is a terminal (a console on Windows): progress
// lines are shown only there.  And the console window of a program opened
// from the desktop, which closes when the program ends.
#pragma once

namespace tf1::engine::platform {

enum class StandardStream { output, error };

bool is_terminal(StandardStream stream);

// Windows: standard input is a console, as when tf1.exe is opened from
// Explorer, whose window closes as soon as the program ends (never a pipe,
// a file or NUL, as from a script).  Elsewhere false: a terminal stays open.
bool input_is_console_window();

// Waits until a key is pressed on that console.
void wait_for_key();

}  // namespace tf1::engine::platform
