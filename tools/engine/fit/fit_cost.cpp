/*
 * Estimates how long a fit will take by timing a few evaluations, and words a warning when that is
 * long. The recursion is timed on the start of the record and scaled in proportion to the length;
 * the plug-in is timed on probes of set sizes and scaled with the square of the length.
 * measure_fit_cost gathers these figures in a FitCost, from which long_fit_warning builds its
 * text, adding what decimation would save. The figures come from wall time, so they vary from run
 * to run.
 */
#include "fit/fit_cost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "fit/decimation.h"
#include "fit/recursive_model.h"

namespace tf1::engine {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for one residual and one Jacobian call together. rounds must be at least 1, since with 0
// nothing is timed and the result is 0.
double time_one_call(OutputErrorModel& model, int rounds) {
    std::vector<double> r(model.size()), j(model.size() * static_cast<std::size_t>(parameter_count(model.form())));
    // The fastest of `rounds`: the first also pays for touching fresh memory.
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        // A stable model, the cost the same for any parameters; a new pole
        // each round, so that no round is the evaluator's repeated answer.
        const double a1 = -0.9 + 0.01 * round;
        const double three[] = {0.1, 0.1, a1}, two[] = {0.1, a1};
        const double* x = model.form() == Form::two_parameter ? two : three;
        const auto start = std::chrono::steady_clock::now();
        model.residual(x, r.data());
        model.jacobian(x, j.data());
        // The first round sets best outright, because its initial 0 would win every later minimum.
        const double t = seconds_since(start);
        best = round == 0 ? t : std::min(best, t);
    }
    return best;
}

// The unit changes at two minutes and at two hours: 90 gives "90 s", 600 gives "10 minutes" and
// 9000 gives "2.5 hours".
std::string duration_text(double seconds) {
    char buffer[64];
    if (seconds < 120) std::snprintf(buffer, sizeof buffer, "%.0f s", seconds);
    else if (seconds < 7200) std::snprintf(buffer, sizeof buffer, "%.0f minutes", seconds / 60);
    else std::snprintf(buffer, sizeof buffer, "%.1f hours", seconds / 3600);
    return buffer;
}

}  // namespace

FitCost measure_fit_cost(const Plugin& plugin, Form form, const DataSet& data, std::size_t candidates,
                         int threads) {
    FitCost cost;
    const std::size_t n = data.u.size();
    cost.candidates = std::max<std::size_t>(1, candidates);
    const std::size_t recursion_n = std::min(n, kLongProbeSamples);
    RecursiveModel recursion(form, std::span<const double>(data.u.data(), recursion_n),
                             std::span<const double>(data.y.data(), recursion_n));
    // Candidates are fitted side by side, one per thread: 10 candidates on 4 threads take
    // ceil(2.5) = 3 rounds. A thread count below 1 is taken as 1.
    const double rounds_of_fits = std::ceil(static_cast<double>(cost.candidates) / std::max(1, threads));
    cost.recursion_seconds = time_one_call(recursion, 2) * (static_cast<double>(n) / static_cast<double>(recursion_n)) *
                             kRecursionEvaluationsPerFit * rounds_of_fits;
    // Each pass overwrites the last one's figures, so the result comes from the last probe that
    // ran.
    for (const std::size_t size : {kShortProbeSamples, kProbeSamples, kLongProbeSamples}) {
        cost.probe_n = std::min(n, size);
        // A probe that covers the whole record is timed once and needs no scaling.
        if (cost.probe_n == n) {
            ModelEvaluator model(plugin, form, data.u, data.y);
            cost.call_seconds = time_one_call(model, 1);
        } else {
            const std::span<const double> u(data.u.data(), cost.probe_n), y(data.y.data(), cost.probe_n);
            ModelEvaluator probe(plugin, form, u, y);
            // The scale is applied twice below: a record 4 times the probe's length is taken to
            // cost 16 times as much per call.
            const double scale = static_cast<double>(n) / static_cast<double>(cost.probe_n);
            cost.call_seconds = time_one_call(probe, 2) * scale * scale;
        }
        cost.plugin_seconds = kPluginEvaluationsPerFit * cost.call_seconds;
        cost.fit_seconds = cost.plugin_seconds + cost.recursion_seconds;
        // An estimate of half the announcing threshold or more goes on to the next probe size, so
        // a warning does not rest on the first probe alone unless that covered the record.
        if (cost.probe_n == n || cost.fit_seconds < kAnnouncedFitSeconds / 2) break;
    }
    return cost;
}

std::optional<std::string> long_fit_warning(const FitCost& cost, const DataSet& data, Form form) {
    // Written as a negation so that a NaN estimate gives no warning either.
    if (!(cost.fit_seconds > kAnnouncedFitSeconds)) return std::nullopt;
    const std::size_t n = data.u.size();
    char call[64];
    std::snprintf(call, sizeof call, "%.3g s", cost.call_seconds);
    std::string text = data.file + ": n = " + std::to_string(n) + ": the fit will take about " +
                       duration_text(cost.fit_seconds) + ": " + duration_text(cost.recursion_seconds) +
                       " on the difference equation (" + std::to_string(cost.candidates) +
                       (cost.candidates == 1 ? " fit" : " candidate delays") + "), then " +
                       duration_text(cost.plugin_seconds) + " through the plug-in (one residual and Jacobian evaluation " +
                       call + ", the fit takes about " + std::to_string(static_cast<int>(kPluginEvaluationsPerFit)) + ")";
    // The factor auto would take, from the data alone: the same data always
    // name the same factor.
    const Decimation d = choose_decimation(data, form);
    if (d.factor > 1) {
        const double kept = static_cast<double>(n) / d.factor;
        const double share = kept / static_cast<double>(n);
        // With K = 4 a quarter of the samples is kept, so the plug-in's share falls to a
        // sixteenth, while the recursion's time below is only divided by 4.
        const double plugin = kPluginEvaluationsPerFit * cost.call_seconds * share * share;
        text += "; the record holds about " + std::to_string(static_cast<long long>(std::llround(*d.time_constant_samples))) +
                " samples per time constant: --decimate auto would fit it at K = " + std::to_string(d.factor) + " (" +
                std::to_string(static_cast<long long>(std::llround(kept))) + " samples, about " +
                duration_text(plugin + cost.recursion_seconds / d.factor) + ")";
    } else if (d.time_constant_samples) {
        // Here a time constant was found but no factor above 1.
        text += "; with about " + std::to_string(static_cast<long long>(std::llround(*d.time_constant_samples))) +
                " samples per time constant the record is not oversampled enough to decimate";
    }
    // Without a factor above 1 or a time constant, the text ends after the timings and says
    // nothing of decimation.
    return text;
}

}  // namespace tf1::engine
