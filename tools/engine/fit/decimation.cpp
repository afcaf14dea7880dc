#include "fit/decimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "fit/decimation_filter.h"
#include "fit/delay_choice.h"
#include "fit/missing_rows.h"
#include "numerics/problem_scale.h"
#include "readings/first_order.h"

namespace tf1::engine {
namespace {

constexpr int kMaxAutoRounds = 12;
constexpr double kLagExplains = 0.5;  // at most this share of y's variation left to the residuals
// A rate that gives no lag hands over to this finer one: a lag too fast for
// the rate (a pole near 0, tau under about a coarse sample) wants a factor
// far finer still, and each reading costs the record at that rate.
constexpr int kFailedRateDivisor = 4;

// sum over the taps of taps[m] x[i - m]; samples before the record are the
// zero the model starts from (the data rest before it).
double filtered_at(const std::vector<double>& taps, const std::vector<double>& x, std::size_t i, int h) {
    double s = 0;
    for (int m = -h; m <= h; ++m) {
        const long long at = static_cast<long long>(i) - m;
        if (at >= 0) s += taps[static_cast<std::size_t>(m + h)] * x[static_cast<std::size_t>(at)];
    }
    return s;
}

// The largest K that keeps at least kMinimumKeptSamples.
int largest_auto_factor(std::size_t n) {
    int k = 1;
    while (k < 1000000 && kept_count(n, k + 1) >= kMinimumKeptSamples) ++k;
    return k;
}

}  // namespace

std::size_t kept_count(std::size_t n, int factor) {
    const std::size_t h = static_cast<std::size_t>(kFilterHalfWidthPerFactor * factor);
    return n > h ? (n - 1 - h) / static_cast<std::size_t>(factor) + 1 : 0;
}

DataSet decimate(DataSet data, int factor, std::size_t minimum, Decimation& done) {
    done.factor = factor;
    done.input_n = data.u.size();
    done.dead_time_shift_samples = 0.5 * (factor - 1);
    if (factor == 1) {
        done.kept = data.u.size();
        return data;
    }
    if (const std::size_t missing = MissingRows(data.y).count(); missing > 0)
        throw InputError(data.file + ": --decimate " + std::to_string(factor) + ": y is missing at " +
                         std::to_string(missing) + " samples, and the low-pass filter needs every one (fit without "
                         "--decimate)");
    const int h = kFilterHalfWidthPerFactor * factor;
    done.cutoff = 0.5 / factor;
    done.half_width = h;
    done.kept = kept_count(data.u.size(), factor);
    // Before the filter is made: its taps grow with the factor.
    if (done.kept < minimum)
        throw InputError(data.file + ": --decimate " + std::to_string(factor) + " leaves " + std::to_string(done.kept) +
                         " samples of " + std::to_string(data.u.size()) + " (the filter needs " + std::to_string(h) +
                         " samples after the last one kept); at least " + std::to_string(minimum) +
                         " are needed (10 for each parameter)");
    const std::vector<double> taps = decimation_filter_taps(factor);
    std::vector<double> u(done.kept), y(done.kept);
    for (std::size_t j = 0; j < done.kept; ++j) {
        const std::size_t i = j * static_cast<std::size_t>(factor);
        u[j] = filtered_at(taps, data.u, i, h);
        y[j] = filtered_at(taps, data.y, i, h);
        // The filter's overshoot can carry a signal near the largest double past it.
        if (!std::isfinite(u[j]) || !std::isfinite(y[j]))
            throw InputError(data.file + ": --decimate " + std::to_string(factor) + ": the low-passed " +
                             (std::isfinite(u[j]) ? "y" : "u") + " at input sample " + std::to_string(i + 1) +
                             " is beyond the range of a double");
    }
    // Only the samples change: the rest of the data set (the centring's
    // description with its sample count) is the record's.
    data.u = std::move(u);
    data.y = std::move(y);
    return data;
}

namespace {

// The first-order lag behind a dead time read at one rate: the delays
// 0..max screened by output error on the difference equation, the chosen
// one's time constant and dead time in samples of that rate.
struct LagReading {
    double time_constant = 0, dead_time = 0;
    std::size_t delay = 0, max_delay = 0;
};

std::optional<LagReading> read_lag(const DataSet& coarse, Form form) {
    FitOptions options;
    options.form = form;
    LagReading r;
    r.max_delay = std::min(kChooserDelays, coarse.u.size() / 5);
    const DelayScreen screen = screen_delays(coarse, options, r.max_delay);
    if (!screen.converged) return std::nullopt;
    // A lag that explains less than half of y's variation is noise read as
    // one: both in the fit's units, where the screen's RSS is.
    const DelayCandidate& chosen = screen.search.fitted[screen.chosen];
    const std::vector<double> y = scaled_down(coarse.y, chosen.rss_exponent / 2);  // 2^(2 ey) is y's unit squared
    double mean = 0, spread = 0;
    for (const double v : y) mean += v;
    mean /= static_cast<double>(y.size());
    for (const double v : y) spread += (v - mean) * (v - mean);
    if (!(chosen.scaled_rss <= kLagExplains * spread)) return std::nullopt;
    const Coefficients c = coefficients_of(form, screen.params);
    if (!is_first_order_lag(-c.a1)) return std::nullopt;
    r.delay = screen.chosen;
    r.time_constant = lag_time_constant(-c.a1);
    r.dead_time = static_cast<double>(r.delay) - hold_log_ratio(c);
    if (!std::isfinite(r.time_constant) || !std::isfinite(r.dead_time)) return std::nullopt;
    return r;
}

std::string rounded(double x) { return std::to_string(static_cast<long long>(std::llround(x))); }

}  // namespace

Decimation choose_decimation(const DataSet& data, Form form) {
    Decimation d;
    d.automatic = true;
    if (const std::size_t missing = MissingRows(data.y).count(); missing > 0) {
        d.rule = "no decimation: y is missing at " + std::to_string(missing) +
                 " samples, and the low-pass filter needs every one";
        return d;
    }
    const int limit = largest_auto_factor(data.u.size());
    // From the coarsest record allowed down: there the noise is filtered
    // most, and the dead time spans the fewest samples.  Where a rate gives
    // no lag, the factor a quarter of it is tried.
    int k = limit;
    std::string failed;  // the rates that gave no lag
    // K = 1 needs no reading: it is where every failure ends.
    for (int round = 0; round < kMaxAutoRounds && k > 1; ++round) {
        Decimation trial;
        const std::optional<LagReading> lag = read_lag(decimate(data, k, 0, trial), form);
        if (!lag) {
            failed += (failed.empty() ? "" : ", ") + std::to_string(k);
            d.time_constant_samples.reset();
            d.dead_time_samples.reset();
            k = std::max(1, k / kFailedRateDivisor);
            continue;
        }
        d.time_constant_samples = lag->time_constant * k;
        d.dead_time_samples = lag->dead_time * k + 0.5 * (k - 1);
        d.read_at = k;
        d.delays_screened = lag->max_delay;
        const int next = std::clamp(static_cast<int>(std::min(*d.time_constant_samples / kSamplesPerTimeConstant, 1e6)),
                                    1, limit);
        // Settled, or no finer rate to read at: K = 1 needs no reading.
        const bool settled = next >= k || next == 1;
        k = std::min(next, k);
        if (settled) break;
    }
    d.factor = k;
    const std::string screened = "output-error fits on the difference equation over delays 0.." +
                                 std::to_string(d.delays_screened) + " at K = ";
    if (!d.time_constant_samples) {
        d.rule = "no decimation: at K = " + failed + " the output-error fits on the difference equation over the "
                 "screened delays gave no first-order lag (a pole in (0, 1), explaining at least half of y's variation) to "
                 "take a time constant from";
        return d;
    }
    d.rule = "K = floor(time constant / " + rounded(kSamplesPerTimeConstant) + " samples), at most " +
             std::to_string(limit) + " so that at least " + std::to_string(kMinimumKeptSamples) +
             " samples remain; time constant " + rounded(*d.time_constant_samples) + " and dead time " +
             rounded(*d.dead_time_samples) + " input samples, from " + screened + std::to_string(d.read_at);
    if (!failed.empty()) d.rule += " (no first-order lag at K = " + failed + ")";
    if (d.factor == 1)
        d.rule = "no decimation: " + d.rule + ": the record holds fewer than " +
                 rounded(2 * kSamplesPerTimeConstant) + " samples per time constant";
    return d;
}

}  // namespace tf1::engine
