// The choice of the input delay by output error: every candidate 0..max is
// fitted on the difference equation (O(n) an evaluation, so all of them
// cost less than one evaluation through the plug-in on a long record), and
// the lowest residual sum of squares wins, except in a near-tie: delays
// whose RSS lies within the noise of the best are read as equally good, and
// among them the one whose coefficients are those of a lag behind a dead
// time (c = 1 - b0 (1 + a1)/(b0 + b1) in [a, 1], a = -a1 in (0, 1)) is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "io/dataset.h"
#include "fit/decimation.h"
#include "fit/delay_search.h"
#include "fit/fit_events.h"
#include "fit/recursive_fit.h"
#include "options/fit_options.h"

namespace tf1::engine {

// Two delays' RSS differing by less than this many residual variances
// (RSS of the best / (n - p)) are a near-tie.  A wrong delay that misfits
// by m residual variances wins on noise with probability Phi(-sqrt(m) / 2).
inline constexpr double kNearTieVariances = 6;
// With --integrating, the window in which an integrator-like delay is kept
// over a lower RSS whose model is not one: a single step lets a wrong delay
// fit the noise of a sample or two at the step (the largest of some forty
// squared noise samples, about 10 residual variances, rarely 16), while a
// far delay's wrong-signed fit of the integrated noise lies hundreds away.
inline constexpr double kIntegratorTieVariances = 25;

struct DelayScreen {
    DelaySearch search;
    std::size_t chosen = 0;
    // The chosen delay's fit on the difference equation: its parameters
    // (b0 and b1 in the units of the data divided by powers of two, a1 as
    // it is), whether it converged and reads as a lag behind a dead time.
    std::vector<double> params;
    bool converged = false, lag_like = false;
    // The chosen delay's whole first stage, kept where the screen still held
    // it (the fit at that delay then starts from it instead of refitting the
    // same data the same way): the same bits either way.
    std::optional<RecursiveStage> stage;
};

// The candidates --delay auto will fit on the difference equation (1 with a given delay).
std::size_t delays_to_screen(const FitOptions& options, std::size_t n, const std::optional<Decimation>& decimation);

// Threads that fit `candidates` delays of a record of n samples: one below
// kParallelScreenSamples (a candidate's fit then takes under 3 ms here,
// against some 0.1 ms to start a thread);
// else --threads N (0: one per processor), by default up to kScreenThreads,
// and never more than the processors shared among options.concurrent_fits.
int screen_threads(const FitOptions& options, std::size_t n, std::size_t candidates);

inline constexpr std::size_t kParallelScreenSamples = 5000;
// The candidates given the second fit from the profile over the pole: the
// delays of the lowest RSS, and all within the near-tie window of the lowest.
inline constexpr std::size_t kProfiledDelays = 3;
inline constexpr std::size_t kScreenThreads = 8;
// A thread starts no candidate more than this many times the threads past
// the first not yet handed over: the results waiting for a slow one hold
// their stages (a residual each) until it is done.
inline constexpr std::size_t kScreenLookAhead = 2;

// data: the record as fitted (centred, decimated), in the data's units.
// Progress: phase "delay screen", iteration = candidates fitted.  While the
// lowest RSS sits at the range's last delay and the range is below `limit`,
// the range is doubled (to at most `limit`) and the new delays screened.
DelayScreen screen_delays(const DataSet& data, const FitOptions& options, std::size_t max,
                          const FitEvents& events = {}, std::size_t limit = 0);

// How far --delay auto without MAX extends its range: doubling while the
// best delay is the last one, to at most a quarter of the record or
// kDelayExtensionMost samples (and what the record allows).
inline constexpr std::size_t kDelayExtensionMost = 640;
std::size_t delay_extension_limit(const DelayChoice& choice, std::size_t first_max, std::size_t n, std::size_t usable);

// The largest delay --delay auto searches: MAX as given; by default 20,
// or after --decimate auto twice the dead time the chooser read (in samples
// of the record as fitted) and two more, if that is more.
std::size_t delay_search_max(const DelayChoice& choice, const std::optional<Decimation>& decimation);

// Whether the model's c lies in [a, 1] with a = -a1 in (0, 1): it reads as
// a first-order lag behind a dead time.
// integrating: an integrator behind a dead time (--integrating), its pole
// allowed up to 1 and a little beyond (within its noise).
bool reads_as_lag_behind_dead_time(Form form, const std::vector<double>& params, bool integrating = false);

}  // namespace tf1::engine
