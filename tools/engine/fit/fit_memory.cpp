/*
 * Estimates the bytes a fit needs from the header's per-sample and per-row figures and refuses a
 * record whose need exceeds the memory limit. The per-sample figure grows with the threads of the
 * delay screen, and both the reader's estimate and the final check build on it.
 */
#include "fit/fit_memory.h"

#include <algorithm>

#include "core/errors.h"
#include "fit/delay_choice.h"

namespace tf1::engine {

std::uint64_t fit_bytes_per_sample(const FitOptions& options, std::size_t n) {
    const std::size_t candidates = delays_to_screen(options, n, std::nullopt);
    const int threads = screen_threads(options, n, candidates);
    // The base figure already holds the first thread: four threads give 448 + 3 * 224 = 1120 bytes
    // a sample.
    return kFitBytesPerSample + static_cast<std::uint64_t>(std::max(0, threads - 1)) * kScreenThreadBytesPerSample;
}

std::uint64_t bytes_per_row_read(const FitOptions& options) {
    // A long record: the screen's threads at their most.
    const std::uint64_t fitted = fit_bytes_per_sample(options, kParallelScreenSamples * 1000);
    // With automatic decimation the factor counts as 1, the costliest case.
    const std::uint64_t factor = options.decimate_auto ? 1 : static_cast<std::uint64_t>(std::max(1, options.decimate));
    return kReadBytesPerRow + fitted / factor;
}

void check_fit_memory(const DataSet& data, std::size_t read_n, const FitOptions& options) {
    const MemoryLimit& limit = options.columns.reading.memory;
    const std::size_t n = data.u.size();
    const double needed = static_cast<double>(read_n) * kReadBytesPerRow +
                          static_cast<double>(n) * static_cast<double>(fit_bytes_per_sample(options, n));
    if (needed <= static_cast<double>(limit.value())) return;
    // The cap at 2^63 keeps the conversion defined, since a double beyond the integer's range has
    // no valid cast.
    const std::uint64_t bytes = needed >= 0x1p63 ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(needed);
    throw InputError(data.file + ": a fit of " + std::to_string(n) + " samples" +
                     (read_n != n ? " (decimated from " + std::to_string(read_n) + ")" : std::string()) + " needs " +
                     beyond_limit_text(bytes, limit) + "; nothing was fitted (" + options.spelling("decimate") + " shortens a long record)");
}

}  // namespace tf1::engine
