// Decimation of a long, oversampled record before the fit (--decimate):
// u and y pass the same zero-phase low-pass filter, then every K-th sample
// is kept, so the input-output relation in the pass band is unchanged and
// the fit runs at sample time K Ts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/dataset.h"
#include "core/form.h"
#include "fit/decimation_filter.h"

namespace tf1::engine {

// What was done, for the report.
struct Decimation {
    int factor = 1;          // K
    bool automatic = false;  // K chosen by --decimate auto
    std::string rule;        // how K was chosen, one line
    // The time constant and dead time auto went by, in input samples, and
    // the factor they were read at over delays 0..delays_screened.
    std::optional<double> time_constant_samples, dead_time_samples;
    int read_at = 0;
    std::size_t delays_screened = 0;
    std::size_t input_n = 0, kept = 0;
    int half_width = 0;  // filter taps on each side of the centre, in input samples
    double cutoff = 0;   // the half-power frequency, the new Nyquist frequency, in cycles per input sample
    // The dead time, in input samples, that a model read with a held input
    // misses: the filtered input is a sampled signal, whose held version
    // lags it by half a coarse sample, less the half input sample by which
    // the measured (held) input already lagged.  (K - 1) / 2.
    double dead_time_shift_samples = 0;
};

// Keeps at least this many samples when K is chosen automatically.
inline constexpr std::size_t kMinimumKeptSamples = 500;
// Aimed-at samples per time constant when K is chosen automatically.
inline constexpr double kSamplesPerTimeConstant = 60;
// The delays the chooser screens at each rate: 0 .. this (at most a fifth
// of the samples).
inline constexpr std::size_t kChooserDelays = 60;


// Kept samples i = j K whose filter window ends inside a record of n.
std::size_t kept_count(std::size_t n, int factor);

// The record filtered and thinned by `factor` (1: unchanged); throws
// InputError when fewer than `minimum` samples would remain.
DataSet decimate(DataSet data, int factor, std::size_t minimum, Decimation& done);

// The factor for --decimate auto: from the time constant of a first-order
// lag behind a dead time, fitted by output error over the candidate
// delays first on the coarsest record allowed and again on each finer one
// it points to, until K settles; a rate that gives no lag hands over to
// a quarter of its factor.  A function of the data alone.
Decimation choose_decimation(const DataSet& data, Form form);

}  // namespace tf1::engine
