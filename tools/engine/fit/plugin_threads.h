// How many threads each plug-in call of `tf1 fit` may use.  The plug-in
// reads TF1_THREADS at each call and splits only long calls (shorter ones
// never start a thread), so the command sets the variable once, at
// start-up, before any thread of its own runs: setenv is not safe beside
// the calls' getenv.
#pragma once

#include <optional>
#include <string>

namespace tf1::engine {

// The value for TF1_THREADS, or none to leave the environment as it is.
//  - --threads N (0: one per processor): N, cut down so that jobs x threads
//    stays within the processors (at least 1 per job);
//  - else, TF1_THREADS already set: left as the user set it;
//  - else: the processors shared among the jobs (at least 1 per job).
std::optional<std::string> plugin_threads_value(std::optional<int> given, bool environment_set, int jobs,
                                                unsigned processors);

// Applies plugin_threads_value to this process's environment.
void set_plugin_threads(std::optional<int> given, int jobs);

}  // namespace tf1::engine
