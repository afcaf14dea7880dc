#include "fit/delay_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ordered_runner.h"
#include "core/streaming_runner.h"
#include "fit/phase_progress.h"
#include "fit/scaled_problem.h"
#include "fit/recursive_fit.h"
#include "readings/first_order.h"
#include "readings/integrating.h"
#include "platform/environment.h"

namespace tf1::engine {

namespace {

// Of these (delay, RSS) pairs, those among the kProfiledDelays lowest RSS
// (ties to the shorter delay) or within window(lowest) of the lowest.  Given
// more pairs, a delay can only cease to be one.
template <class Window>
std::vector<bool> contender_flags(const std::vector<std::pair<std::size_t, double>>& fitted, Window window) {
    std::vector<std::size_t> order(fitted.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t few = std::min(kProfiledDelays, order.size());
    auto below = [&](std::size_t x, std::size_t y) {
        return fitted[x].second < fitted[y].second || (fitted[x].second == fitted[y].second && fitted[x].first < fitted[y].first);
    };
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(few), order.end(), below);
    std::vector<bool> is(order.size(), false);
    for (std::size_t i = 0; i < few; ++i) is[order[i]] = true;
    const double lowest = few ? fitted[order[0]].second : std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < is.size(); ++i) is[i] = is[i] || fitted[i].second <= window(lowest);
    return is;
}

}  // namespace

bool reads_as_lag_behind_dead_time(Form form, const std::vector<double>& params, bool integrating) {
    const double b0 = params.front(), b1 = b1_of(form, params), a1 = params.back();
    const double a = -a1, sum = b0 + b1;
    if (!(integrating ? a > 0 && a < 1.5 : is_first_order_lag(a)) || !(sum != 0) || !std::isfinite(sum)) return false;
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

std::size_t delay_extension_limit(const DelayChoice& choice, std::size_t first_max, std::size_t n, std::size_t usable) {
    if (choice.max_given) return first_max;
    return std::max(first_max, std::min({usable, n / 4, kDelayExtensionMost}));
}

DelayScreen screen_delays(const DataSet& data, const FitOptions& options, std::size_t max, const FitEvents& events,
                          std::size_t limit) {
    DelayScreen out;
    out.search.max = max;
    out.search.first_max = max;
    out.search.limit = std::max(limit, max);
    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    struct Fitted {
        double scaled_rss;  // in the fit's units, the same for every delay (ScaledRecord)
        int rss_exponent;
        bool converged, lag_like, level_plausible;
        std::vector<double> params;
        RecursiveStage stage;
    };
    // The input's level before the record, where it is estimated, lies
    // within the record's range of u widened by that range on each side: a
    // delay past a move of u can otherwise trade the response to that move
    // for a step from a level far outside the record (a tiny gain times a
    // huge level) at the same RSS.
    double u_low = 0, u_high = 0;
    if (!data.u.empty()) {
        u_low = *std::min_element(data.u.begin(), data.u.end());
        u_high = *std::max_element(data.u.begin(), data.u.end());
    }
    const double span = u_high - u_low;
    auto summary = [&](const ScaledRecord& scaled, RecursiveStage stage) {
        bool plausible = true;
        if (stage.input_level) {
            const double level = scaled.level_out(*stage.input_level);
            plausible = std::min(u_low, 0.0) - span <= level && level <= std::max(u_high, 0.0) + span;
        }
        return Fitted{recursive_rss(stage), scaled.rss_exponent(), stage.outcome.converged,
                      // An integrator's pole at 1 within its noise reads as one
                      // whether or not the user said so (readings/integrating.h).
                      stage.outcome.converged && reads_as_lag_behind_dead_time(options.form, stage.outcome.params, true),
                      plausible, stage.outcome.params, std::move(stage)};
    };
    // Every candidate is fitted from the automatic start; the second fit
    // from the profile over the pole is given afterwards to those that can
    // still be chosen (refine below).
    auto fit_one = [&](std::size_t d) {
        const ScaledRecord scaled(options.form, data, d);
        const std::optional<std::vector<double>> given =
            options.init ? std::optional(scaled.params_in(*options.init)) : std::nullopt;
        return summary(scaled, fit_on_difference_equation(options.form, scaled.data(), given,
                                                          options.keep_unstable_start, settings,
                                                          d, false));
    };
    // Each candidate's fit is its own, so any number of threads gives the
    // same results; progress is told between batches, on this thread.
    const PhaseProgress progress(events, "delay screen");
    std::vector<bool> lag_like, converged, level_plausible;
    std::vector<std::vector<double>> params;
    double best_so_far = std::numeric_limits<double>::infinity();
    // The stages of the delays that may still be chosen: the few lowest RSS
    // so far and those within the near-tie window of the lowest (the window
    // only shrinks as that falls).  The one chosen is handed on.
    const std::size_t dof = data.u.size() - static_cast<std::size_t>(parameter_count(options.form));
    auto window = [&](double lowest) { return lowest + kNearTieVariances * (lowest / static_cast<double>(dof)); };
    std::vector<std::optional<RecursiveStage>> stages;
    auto rss = [&](std::size_t d) { return out.search.fitted[d].scaled_rss; };
    auto contenders = [&] {
        std::vector<std::pair<std::size_t, double>> fitted(out.search.fitted.size());
        for (std::size_t d = 0; d < fitted.size(); ++d) fitted[d] = {d, rss(d)};
        return contender_flags(fitted, window);
    };
    auto keep_stages = [&] {
        const std::vector<bool> is = contenders();
        for (std::size_t d = 0; d < stages.size(); ++d)
            if (stages[d] && !is[d]) stages[d].reset();
    };
    auto deliver = [&](std::size_t d, Fitted& f) {
        out.search.fitted[d] = {d, f.scaled_rss, f.rss_exponent, f.params, f.converged};
        lag_like[d] = f.lag_like;
        converged[d] = f.converged;
        level_plausible[d] = f.level_plausible;
        params[d] = f.params;
        if (out.search.fitted[d].rss() < best_so_far) best_so_far = out.search.fitted[d].rss();
        stages[d] = std::move(f.stage);
    };
    // While the last candidates of a range are fitted, threads with none
    // left give the second fit to the delays that are contenders among those
    // fitted so far (a contender at the range's end has been one since it
    // was fitted); the step after the range takes those it needs instead of
    // making them again: the same stage and fit, the same bits.
    struct Ahead {
        std::mutex mutex;
        std::vector<std::pair<std::size_t, double>> fitted;  // (delay, RSS): every delay fitted so far
        std::vector<std::optional<RecursiveStage>> waiting;  // copies of contenders' stages not yet taken
        std::vector<std::optional<Fitted>> done;             // their second fits
    } ahead;
    auto screen = [&](std::size_t from, std::size_t to) {  // delays from..to
        const std::size_t count = to + 1 - from;
        const int threads = screen_threads(options, data.u.size(), count);
        ahead.fitted.clear();
        for (std::size_t d = 0; d < out.search.fitted.size(); ++d) ahead.fitted.emplace_back(d, rss(d));
        ahead.waiting.assign(to + 1, std::nullopt);
        ahead.done.assign(to + 1, std::nullopt);
        auto work = [&](std::size_t i) {
            const std::size_t d = from + i;
            Fitted f = fit_one(d);
            if (threads > 1 && f.stage.automatic && !f.stage.profiled) {
                const std::lock_guard lock(ahead.mutex);
                ahead.fitted.emplace_back(d, f.scaled_rss);
                const std::vector<bool> is = contender_flags(ahead.fitted, window);
                for (std::size_t k = 0; k + 1 < is.size(); ++k)
                    if (!is[k]) ahead.waiting[ahead.fitted[k].first].reset();
                if (is.back()) ahead.waiting[d] = f.stage;
            }
            return f;
        };
        auto idle = [&] {
            std::size_t d = 0;
            std::optional<RecursiveStage> stage;
            {
                const std::lock_guard lock(ahead.mutex);
                const std::vector<bool> is = contender_flags(ahead.fitted, window);
                for (std::size_t k = 0; k < is.size() && !stage; ++k)
                    if (is[k] && ahead.waiting[ahead.fitted[k].first]) {
                        d = ahead.fitted[k].first;
                        stage = std::move(ahead.waiting[d]);
                        ahead.waiting[d].reset();
                    }
            }
            if (!stage) return false;
            const ScaledRecord scaled(options.form, data, d);
            add_profile(options.form, scaled.data(), *stage, settings, d);
            Fitted f = summary(scaled, std::move(*stage));
            const std::lock_guard lock(ahead.mutex);
            ahead.done[d] = std::move(f);
            return true;
        };
        // Candidates are taken as threads come free and handed over here in
        // increasing delay, each told as it is.
        run_streaming_in_order<Fitted>(
            count, threads, kScreenLookAhead * static_cast<std::size_t>(threads), work,
            [&](std::size_t i, Fitted* f, const std::exception_ptr& error) {
                if (error) std::rethrow_exception(error);
                out.search.fitted.emplace_back();
                lag_like.push_back(false);
                converged.push_back(false);
                level_plausible.push_back(false);
                params.emplace_back();
                stages.emplace_back();
                deliver(from + i, *f);
                keep_stages();
                progress.step(static_cast<int>(from + i + 1), std::isfinite(best_so_far) ? best_so_far : 0);
            },
            idle);
        ahead.waiting.clear();
        // The second fit from the profile over the pole, for the
        // contenders not yet given it: it can only lower their RSS, so no
        // other delay becomes a contender by it.
        std::vector<std::size_t> todo, rest;
        const std::vector<bool> is = contenders();
        for (std::size_t d = 0; d < stages.size(); ++d)
            if (stages[d] && stages[d]->automatic && !stages[d]->profiled && is[d]) {
                todo.push_back(d);
                if (!ahead.done[d]) rest.push_back(d);
            }
        if (todo.empty()) return;
        run_in_order<Fitted>(
            rest.size(), screen_threads(options, data.u.size(), rest.size()),
            [&](std::size_t i) {
                const std::size_t d = rest[i];
                const ScaledRecord scaled(options.form, data, d);
                RecursiveStage stage = *stages[d];
                add_profile(options.form, scaled.data(), stage, settings, d,
                            std::max<int>(1, screen_threads(options, data.u.size(), kScreenThreads) / static_cast<int>(todo.size())));
                return summary(scaled, std::move(stage));
            },
            [&](std::size_t i, const Fitted* f, const std::exception_ptr& error) {
                if (error) std::rethrow_exception(error);
                ahead.done[rest[i]] = *f;
            });
        for (const std::size_t d : todo) deliver(d, *ahead.done[d]);
        ahead.done.clear();
        keep_stages();
    };
    // The lowest RSS (a non-finite RSS never wins; among equal ones the
    // shorter delay), compared in the fit's units, among the delays whose
    // input level is plausible, if any is.
    auto lowest = [&] {
        bool any = false;
        for (std::size_t d = 0; d <= max; ++d) any = any || level_plausible[d];
        std::size_t best = max + 1;
        for (std::size_t d = 0; d <= max; ++d)
            if ((!any || level_plausible[d]) && (best > max || rss(d) < rss(best)))
                best = d;
        return best;
    };
    screen(0, max);
    std::size_t best = lowest();
    // A best at the range's end says the range may be too short: extend it.
    while (best == max && max < out.search.limit && std::isfinite(rss(best))) {
        const std::size_t wider = std::min(out.search.limit, std::max<std::size_t>(2 * max, max + 1));
        screen(max + 1, wider);
        max = wider;
        out.search.max = max;
        best = lowest();
    }
    auto choose = [&](std::size_t d) {
        out.chosen = d;
        out.params = params[d];
        out.converged = converged[d];
        out.lag_like = lag_like[d];
        out.stage.reset();  // a delay kept beyond the near-tie window has no stage here
        if (stages[d] && (stages[d]->profiled || !stages[d]->automatic)) out.stage = stages[d];
    };
    choose(best);
    const double best_rss = rss(best);
    const double variance = best_rss / static_cast<double>(dof);
    // The delays the data cannot reject: a likelihood-ratio test on the RSS.
    if (std::isfinite(best_rss) && best_rss > 0) {
        const double n = static_cast<double>(data.u.size());
        for (const DelayCandidate& c : out.search.fitted)
            if (std::isfinite(c.scaled_rss) && n * std::log(c.scaled_rss / best_rss) <= kPlausibleDelayBound &&
                (level_plausible[c.delay] || !level_plausible[best]))
                out.search.plausible.push_back(c.delay);
    } else {
        out.search.plausible.push_back(best);
    }
    out.search.how = "each fitted by output error on the difference equation, the lowest RSS kept";
    if (out.search.max > out.search.first_max)
        out.search.how += "; the range 0.." + std::to_string(out.search.first_max) +
                          " was extended, doubling, while the lowest RSS sat at its last delay";
    auto at_edge = [&] { out.search.at_edge = out.chosen == out.search.max && out.search.max > 0; };
    at_edge();
    if (lag_like[best] || !std::isfinite(best_rss)) return out;
    // A near-tie: the lowest RSS among those that read as a lag behind a
    // dead time, if one lies within the noise of the best.  With
    // --integrating within a wider window: the user says the process is an
    // integrator behind a dead time, whose b0 and b1 share the slope's sign
    // (a single step lets a wrong delay fit the noise at the step with a
    // b0, b1 pair of opposite signs, lower in RSS than the near-tie allows).
    // So too where the best model's pole lies within 1/(10 n) of 1: it will
    // read as an integrator (readings/integrating.h).
    const bool integrator = options.integrating ||
                            std::abs(params[best].back() + 1) <= 1 / (kRecordLengths * static_cast<double>(data.u.size()));
    const double tie_window = (integrator ? kIntegratorTieVariances : kNearTieVariances) * variance;
    std::size_t tie = best;
    for (std::size_t d = 0; d <= max; ++d)
        if (lag_like[d] && (level_plausible[d] || !level_plausible[best]) && rss(d) - best_rss <= tie_window &&
            (tie == best || rss(d) < rss(tie)))
            tie = d;
    if (tie == best) return out;
    choose(tie);
    at_edge();
    char note[320];
    if (integrator) {
        // The delays the data cannot reject, then, are those of integrators
        // against the chosen one.
        out.search.plausible.clear();
        const double n = static_cast<double>(data.u.size());
        for (const DelayCandidate& c : out.search.fitted)
            if (lag_like[c.delay] && std::isfinite(c.scaled_rss) &&
                n * std::log(c.scaled_rss / rss(tie)) <= kPlausibleDelayBound &&
                (level_plausible[c.delay] || !level_plausible[tie]))
                out.search.plausible.push_back(c.delay);
    }
    if (integrator)
        std::snprintf(note, sizeof note,
                      "; delay %zu is kept over %zu, whose RSS is lower by %.2g residual variances (within %g "
                      "of them for an integrator): the lowest RSS among the models that read as an integrator "
                      "behind a dead time (b0 and b1 of the slope's sign), that of %zu does not",
                      tie, best, (rss(tie) - best_rss) / variance, kIntegratorTieVariances, best);
    else
        std::snprintf(note, sizeof note,
                      "; delay %zu is kept over %zu, whose RSS is lower by %.2g residual variances (within %g of "
                      "them, a near-tie): its model reads as a lag behind a dead time, that of %zu does not",
                      tie, best, (rss(tie) - best_rss) / variance, kNearTieVariances, best);
    out.search.how += note;
    return out;
}

}  // namespace tf1::engine
