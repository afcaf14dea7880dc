#include "fit/fit_cost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "fit/decimation.h"

namespace tf1::engine {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_one_call(ModelEvaluator& model, int rounds) {
    // A stable model; the convolution costs the same for any parameters.
    const double params[] = {0.1, 0.1, -0.9};
    const double two[] = {0.1, -0.9};
    const double* x = model.form() == Form::two_parameter ? two : params;
    std::vector<double> r(model.size()), j(model.size() * static_cast<std::size_t>(parameter_count(model.form())));
    // The fastest of `rounds`: the first also pays for touching fresh memory.
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        model.residual(x, r.data());
        model.jacobian(x, j.data());
        const double t = seconds_since(start);
        best = round == 0 ? t : std::min(best, t);
    }
    return best;
}

std::string duration_text(double seconds) {
    char buffer[64];
    if (seconds < 120) std::snprintf(buffer, sizeof buffer, "%.0f s", seconds);
    else if (seconds < 7200) std::snprintf(buffer, sizeof buffer, "%.0f minutes", seconds / 60);
    else std::snprintf(buffer, sizeof buffer, "%.1f hours", seconds / 3600);
    return buffer;
}

}  // namespace

FitCost measure_fit_cost(const Plugin& plugin, ModelEvaluator& model, const DataSet& data) {
    FitCost cost;
    const std::size_t n = data.u.size();
    for (const std::size_t size : {kProbeSamples, kLongProbeSamples}) {
        cost.probe_n = std::min(n, size);
        if (cost.probe_n == n) {
            cost.call_seconds = time_one_call(model, 1);  // its memory is the fit's own
        } else {
            const std::span<const double> u(data.u.data(), cost.probe_n), y(data.y.data(), cost.probe_n);
            ModelEvaluator probe(plugin, model.form(), u, y);
            const double scale = static_cast<double>(n) / static_cast<double>(cost.probe_n);
            cost.call_seconds = time_one_call(probe, 2) * scale * scale;
        }
        cost.fit_seconds = kEvaluationsPerFit * cost.call_seconds;
        if (cost.probe_n == n || cost.fit_seconds < kAnnouncedFitSeconds / 2) break;
    }
    return cost;
}

std::optional<std::string> long_fit_warning(const FitCost& cost, const DataSet& data, Form form) {
    if (!(cost.fit_seconds > kAnnouncedFitSeconds)) return std::nullopt;
    const std::size_t n = data.u.size();
    char call[64];
    std::snprintf(call, sizeof call, "%.3g s", cost.call_seconds);
    std::string text = data.file + ": n = " + std::to_string(n) + ": the fit will take about " +
                       duration_text(cost.fit_seconds) + " (one residual and Jacobian evaluation " + call +
                       ", a fit takes about " + std::to_string(static_cast<int>(kEvaluationsPerFit)) + ")";
    // The time goes as n^2: under a second needs n / K below n / sqrt(time).
    const int k = static_cast<int>(std::floor(std::sqrt(cost.fit_seconds))) + 1;
    const std::optional<double> tau = choose_decimation(data, form).time_constant_samples;
    if (tau && *tau / k >= 20 && n / static_cast<std::size_t>(k) >= kMinimumKeptSamples)
        text += "; the record holds about " + std::to_string(static_cast<long long>(std::llround(*tau))) +
                " samples per time constant: --decimate " + std::to_string(k) + " would fit it in under a second";
    else if (tau)
        text += "; with about " + std::to_string(static_cast<long long>(std::llround(*tau))) +
                " samples per time constant the record is not oversampled enough to decimate by " + std::to_string(k);
    return text;
}

}  // namespace tf1::engine
