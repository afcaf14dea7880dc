#include "fit/decimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

#include "api/errors.h"
#include "fit/arx_regression.h"

namespace tf1::engine {
namespace {

constexpr int kHalfWidthPerFactor = 10;  // taps each side: 10 K
constexpr double kCutoffOfNyquist = 0.8;  // cut-off at 0.8 of the new Nyquist frequency
constexpr int kMaxAutoRounds = 8;

// A windowed-sinc low-pass (Blackman window), odd length, symmetric, so its
// phase is zero about the centre tap; normalised to unit gain at DC.
std::vector<double> low_pass_taps(int factor, double& cutoff) {
    const int h = kHalfWidthPerFactor * factor;
    cutoff = kCutoffOfNyquist * 0.5 / factor;
    std::vector<double> taps(static_cast<std::size_t>(2 * h + 1));
    const double pi = std::numbers::pi;
    double sum = 0;
    for (int m = -h; m <= h; ++m) {
        const double x = 2 * cutoff * m;
        const double sinc = m == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double phase = pi * (m + h) / h;  // 0 .. 2 pi over the taps
        const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
        taps[static_cast<std::size_t>(m + h)] = sinc * window;
        sum += sinc * window;
    }
    for (double& t : taps) t /= sum;
    return taps;
}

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

// Kept samples i = j K whose filter window ends inside the record.
std::size_t kept_count(std::size_t n, int factor) {
    const std::size_t h = static_cast<std::size_t>(kHalfWidthPerFactor * factor);
    return n > h ? (n - 1 - h) / static_cast<std::size_t>(factor) + 1 : 0;
}

// The largest K that keeps at least kMinimumKeptSamples.
int largest_auto_factor(std::size_t n) {
    int k = 1;
    while (k < 1000000 && kept_count(n, k + 1) >= kMinimumKeptSamples) ++k;
    return k;
}

}  // namespace

std::string decimation_filter_name(int factor) {
    if (factor == 1) return "none";
    char cutoff[32];
    std::snprintf(cutoff, sizeof cutoff, "%.4g", kCutoffOfNyquist * 0.5 / factor);
    return "zero-phase windowed-sinc FIR (Blackman window), " + std::to_string(2 * kHalfWidthPerFactor * factor + 1) +
           " taps, cut-off 0.8 of the new Nyquist frequency (" + cutoff + " cycles per input sample)";
}

DataSet decimate(DataSet data, int factor, std::size_t minimum, Decimation& done) {
    done.factor = factor;
    done.input_n = data.u.size();
    done.dead_time_shift_samples = 0.5 * (factor - 1);
    if (factor == 1) {
        done.kept = data.u.size();
        return data;
    }
    const int h = kHalfWidthPerFactor * factor;
    const std::vector<double> taps = low_pass_taps(factor, done.cutoff);
    done.half_width = h;
    done.kept = kept_count(data.u.size(), factor);
    if (done.kept < minimum)
        throw InputError(data.file + ": --decimate " + std::to_string(factor) + " leaves " + std::to_string(done.kept) +
                         " samples of " + std::to_string(data.u.size()) + " (the filter needs " + std::to_string(h) +
                         " samples after the last one kept); at least " + std::to_string(minimum) + " are needed");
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

// The model's output by its recursion (the estimate is stable here).
std::vector<double> recursion_output(const DataSet& d, Form form, const std::vector<double>& theta) {
    const double b0 = theta.front(), b1 = b1_of(form, theta), a1 = theta.back();
    std::vector<double> x(d.u.size(), 0.0);
    for (std::size_t k = 0; k < x.size(); ++k)
        x[k] = b0 * d.u[k] + (k > 0 ? b1 * d.u[k - 1] - a1 * x[k - 1] : 0.0);
    return x;
}

}  // namespace

std::optional<double> equation_error_time_constant(const DataSet& d, Form form) {
    std::optional<std::vector<double>> theta = arx_least_squares(form, d.u, d.y);
    // Two instrumental-variable steps, as the start makes: noise on y
    // biases the least-squares pole towards zero, the instruments do not.
    for (int step = 0; step < 2 && theta && std::abs(theta->back()) < 1; ++step)
        if (auto iv = arx_instrumental(form, d.u, d.y, recursion_output(d, form, *theta))) theta = std::move(iv);
    if (!theta) return std::nullopt;
    const double pole = -theta->back();
    if (!(pole > 0 && pole < 1)) return std::nullopt;
    return -1 / std::log(pole);
}

Decimation choose_decimation(const DataSet& data, Form form) {
    Decimation d;
    d.automatic = true;
    const int limit = largest_auto_factor(data.u.size());
    // From the coarsest record allowed down: there the noise is filtered
    // most and the pole lies farthest from 1, so the first estimate is good.
    int k = limit;
    for (int round = 0; round < kMaxAutoRounds; ++round) {
        Decimation trial;
        const std::optional<double> tau = equation_error_time_constant(decimate(data, k, 0, trial), form);
        if (!tau) {  // no first-order pole at this rate: try the record itself
            d.time_constant_samples.reset();
            if (k == 1) break;
            k = 1;
            continue;
        }
        d.time_constant_samples = *tau * k;
        const int next = std::clamp(static_cast<int>(std::min(*d.time_constant_samples / kSamplesPerTimeConstant, 1e6)),
                                    1, limit);
        const bool settled = next >= k;
        k = std::min(next, k);
        if (settled) break;
    }
    d.factor = k;
    if (!d.time_constant_samples)
        d.rule = "no decimation: the equation-error estimate has no pole in (0, 1) to take a time constant from";
    else
        d.rule = "K = floor(time constant / 30 samples), at most " + std::to_string(limit) + " so that at least " +
                 std::to_string(kMinimumKeptSamples) + " samples remain; equation-error time constant " +
                 std::to_string(static_cast<long long>(std::llround(*d.time_constant_samples))) + " input samples";
    return d;
}

}  // namespace tf1::engine
