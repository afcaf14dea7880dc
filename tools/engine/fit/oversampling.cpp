#include "fit/oversampling.h"

#include <algorithm>
#include <cmath>

#include "fit/decimation.h"
#include "readings/first_order.h"

namespace tf1::engine {

std::optional<OversamplingHint> oversampling_hint(Form form, const std::vector<double>& params, std::size_t delay,
                                                  std::size_t n) {
    if (params.empty()) return std::nullopt;
    const Coefficients c = coefficients_of(form, params);
    if (!is_first_order_lag(-c.a1) || !std::isfinite(c.b0) || !std::isfinite(c.b1)) return std::nullopt;
    OversamplingHint h;
    h.time_constant_samples = lag_time_constant(-c.a1);
    // theta = D - ln c / ln a, c the step's landing in the hold interval,
    // kept in [a, 1] (a zero against the lag's sign reads as no fraction;
    // without a gain, c = 1).
    const double ratio = c.b0 + c.b1 != 0 ? hold_log_ratio(c) : 0.0;
    // (Below a sample, a direct feedthrough reads as a negative dead time: none.)
    h.dead_time_samples = std::max(0.0, static_cast<double>(delay) - ratio);
    if (!std::isfinite(h.time_constant_samples) || !std::isfinite(h.dead_time_samples)) return std::nullopt;
    const double wanted = std::max(h.time_constant_samples / kSamplesPerTimeConstant,
                                   h.dead_time_samples / kSamplesPerDeadTime);
    const double most = std::min(h.time_constant_samples / kLeastSamplesPerTimeConstant, 1e6);
    int k = static_cast<int>(std::floor(std::min(wanted, most)));
    while (k >= 2 && kept_count(n, k) < kMinimumKeptSamples) --k;
    if (k < 2) return std::nullopt;
    h.factor = k;
    h.kept = kept_count(n, k);
    const auto whole = [](double x) { return std::to_string(static_cast<long long>(std::llround(x))); };
    const bool dead_time = h.dead_time_samples >= 1;
    h.text = "about " + whole(h.time_constant_samples) + " samples per time constant" +
             (dead_time ? " and " + whole(h.dead_time_samples) + " per dead time" : "") +
             ": the record is oversampled; --decimate " + std::to_string(k) + " keeps " + std::to_string(h.kept) +
             " samples, about " + whole(h.time_constant_samples / k) + " per time constant" +
             (dead_time ? " and " + whole(h.dead_time_samples / k) + " per dead time" : "") +
             " (--decimate auto reads its own K off the data)";
    return h;
}

}  // namespace tf1::engine
