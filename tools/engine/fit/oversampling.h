// Whether a record is sampled far faster than its dynamics need, read off
// the fitted model, never off how long the fit took: the same data always
// get the same hint.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/form.h"

namespace tf1::engine {

// Samples per dead time beyond which the default delay search (0..20) no
// longer reaches it.
inline constexpr double kSamplesPerDeadTime = 20;
// Samples per time constant a hint never goes below.
inline constexpr double kLeastSamplesPerTimeConstant = 10;

struct OversamplingHint {
    double time_constant_samples = 0;  // -1 / ln(pole)
    double dead_time_samples = 0;      // the delay and the part of a sample the zero adds (readings/fopdt.h), at least 0
    int factor = 1;                    // the K suggested
    std::size_t kept = 0;              // samples --decimate K keeps
    std::string text;                  // one line
};

// For a fitted record of n samples (not decimated) with the model's input
// `delay` samples late: K = floor(max(tau / 60, theta / 20)), at most tau /
// 10 and as many as keep 500 samples; a hint when K >= 2, nullopt otherwise
// (or when the pole is not in (0, 1)).
std::optional<OversamplingHint> oversampling_hint(Form form, const std::vector<double>& params, std::size_t delay,
                                                  std::size_t n);

}  // namespace tf1::engine
