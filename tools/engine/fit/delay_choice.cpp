#include "fit/delay_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/ordered_runner.h"
#include "fit/phase_progress.h"
#include "fit/scaled_problem.h"
#include "fit/recursive_fit.h"
#include "platform/environment.h"

namespace tf1::engine {

bool reads_as_lag_behind_dead_time(Form form, const std::vector<double>& params) {
    const double b0 = params.front(), b1 = b1_of(form, params), a1 = params.back();
    const double a = -a1, sum = b0 + b1;
    if (!(a > 0 && a < 1) || !(sum != 0) || !std::isfinite(sum)) return false;
    // a <= c <= 1 is b0 and b1 on the side of the gain, tested by sign as
    // the equivalent itself tests it (readings/fopdt.h), free of rounding.
    return !(b0 * sum < 0) && !(b1 * sum < 0);
}

std::size_t delay_search_max(const DelayChoice& choice, const std::optional<Decimation>& decimation) {
    if (choice.max_given || !decimation || !decimation->dead_time_samples || decimation->factor <= 1) return choice.max;
    const double fitted = *decimation->dead_time_samples / decimation->factor;
    if (!(fitted > 0) || fitted > 1e6) return choice.max;
    return std::max(choice.max, static_cast<std::size_t>(std::ceil(2 * fitted)) + 2);
}

std::size_t delays_to_screen(const FitOptions& options, std::size_t n, const std::optional<Decimation>& decimation) {
    if (!options.delay.automatic) return 1;
    return std::min(delay_search_max(options.delay, decimation), largest_usable_delay(options.form, n)) + 1;
}

int screen_threads(const FitOptions& options, std::size_t n, std::size_t candidates) {
    if (n < kParallelScreenSamples) return 1;
    // Those this process may run on (one in the page's module).
    const unsigned processors = platform::processor_count();
    const std::size_t wanted = options.plugin_threads ? (*options.plugin_threads > 0 ? static_cast<std::size_t>(*options.plugin_threads) : processors)
                                                      : std::min<std::size_t>(kScreenThreads, processors);
    const std::size_t per_fit = std::max<std::size_t>(1, processors / static_cast<std::size_t>(std::max(1, options.concurrent_fits)));
    return static_cast<int>(std::max<std::size_t>(1, std::min({wanted, per_fit, candidates})));
}

DelayScreen screen_delays(const DataSet& data, const FitOptions& options, std::size_t max, const FitEvents& events) {
    DelayScreen out;
    out.search.max = max;
    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    struct Fitted {
        double scaled_rss;  // in the fit's units, the same for every delay (ScaledRecord)
        int rss_exponent;
        bool converged, lag_like;
        std::vector<double> params;
    };
    auto fit_one = [&](std::size_t d) {
        const ScaledRecord scaled(options.form, data, d);
        const std::optional<std::vector<double>> given =
            options.init ? std::optional(scaled.params_in(*options.init)) : std::nullopt;
        const RecursiveStage stage =
            fit_on_difference_equation(options.form, scaled.data(), given, options.keep_unstable_start, settings);
        return Fitted{recursive_rss(stage), scaled.rss_exponent(), stage.outcome.converged,
                      stage.outcome.converged && reads_as_lag_behind_dead_time(options.form, stage.outcome.params),
                      stage.outcome.params};
    };
    // Each candidate's fit is its own, so any number of threads gives the
    // same results; progress is told between batches, on this thread.
    const std::size_t count = max + 1;
    const int threads = screen_threads(options, data.u.size(), count);
    const PhaseProgress progress(events, "delay screen");
    std::vector<bool> lag_like, converged;
    std::vector<std::vector<double>> params;
    double best_so_far = std::numeric_limits<double>::infinity();
    for (std::size_t first = 0; first < count; first += static_cast<std::size_t>(threads)) {
        const std::size_t batch = std::min(count - first, static_cast<std::size_t>(threads));
        run_in_order<Fitted>(
            batch, threads, [&](std::size_t i) { return fit_one(first + i); },
            [&](std::size_t i, const Fitted* f, const std::exception_ptr& error) {
                if (error) std::rethrow_exception(error);
                out.search.fitted.push_back({first + i, f->scaled_rss, f->rss_exponent});
                lag_like.push_back(f->lag_like);
                converged.push_back(f->converged);
                params.push_back(f->params);
                if (out.search.fitted.back().rss() < best_so_far) best_so_far = out.search.fitted.back().rss();
            });
        progress.step(static_cast<int>(first + batch), std::isfinite(best_so_far) ? best_so_far : 0);
    }
    auto choose = [&](std::size_t d) {
        out.chosen = d;
        out.params = params[d];
        out.converged = converged[d];
        out.lag_like = lag_like[d];
    };
    // The lowest RSS (a non-finite RSS never wins; among equal ones the
    // shorter delay), compared in the fit's units.
    auto rss = [&](std::size_t d) { return out.search.fitted[d].scaled_rss; };
    std::size_t best = 0;
    for (std::size_t d = 1; d <= max; ++d)
        if (rss(d) < rss(best)) best = d;
    choose(best);
    const double best_rss = rss(best);
    const std::size_t dof = data.u.size() - static_cast<std::size_t>(parameter_count(options.form));
    const double variance = best_rss / static_cast<double>(dof);
    out.search.how = "each fitted by output error on the difference equation, the lowest RSS kept";
    if (lag_like[best] || !std::isfinite(best_rss)) return out;
    // A near-tie: the lowest RSS among those that read as a lag behind a
    // dead time, if one lies within the noise of the best.
    std::size_t tie = best;
    for (std::size_t d = 0; d <= max; ++d)
        if (lag_like[d] && rss(d) - best_rss <= kNearTieVariances * variance && (tie == best || rss(d) < rss(tie)))
            tie = d;
    if (tie == best) return out;
    choose(tie);
    char note[320];
    std::snprintf(note, sizeof note,
                  "; delay %zu is kept over %zu, whose RSS is lower by %.2g residual variances (within %g of them, a "
                  "near-tie): its model reads as a lag behind a dead time, that of %zu does not",
                  tie, best, (rss(tie) - best_rss) / variance, kNearTieVariances, best);
    out.search.how += note;
    return out;
}

}  // namespace tf1::engine
