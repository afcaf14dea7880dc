/*
 * Works out the plug-in's thread count from the option, the environment and the processors, and
 * stores it in TF1_THREADS.
 */
#include "fit/plugin_threads.h"

#include <algorithm>

#include "platform/environment.h"

namespace tf1::engine {

namespace {
const std::string kVariable = "TF1_THREADS";
}

std::optional<std::string> plugin_threads_value(std::optional<int> given, bool environment_set, int jobs,
                                                unsigned processors) {
    if (!given && environment_set) return std::nullopt;
    // With 16 processors and 4 jobs each job gets 4: asking for 8 gives 4, for 2 gives 2, and for
    // 0 gives 4.
    const unsigned per_job = std::max(1u, processors / static_cast<unsigned>(std::max(1, jobs)));
    const unsigned asked = given && *given > 0 ? static_cast<unsigned>(*given) : processors;
    return std::to_string(std::min(asked, per_job));
}

void set_plugin_threads(std::optional<int> given, int jobs) {
    const std::optional<std::string> value =
        plugin_threads_value(given, platform::environment_has(kVariable), jobs, platform::processor_count());
    if (value) platform::set_environment(kVariable, *value);
}

}  // namespace tf1::engine
