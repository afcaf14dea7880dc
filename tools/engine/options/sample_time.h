// The sample time of a fit: --ts when given, else the step of the data
// file's time column.  A log's own clock is the better witness of how it was
// sampled, so every disagreement between the two is said.
#pragma once

#include <optional>

#include "io/dataset.h"
#include "options/fit_options.h"

namespace tf1::engine {

// Sets d.sample_time and d.sample_time_source and adds to d.notes what disagrees: a --ts
// other than the column's step, a column that is not evenly spaced (fitted
// as evenly spaced at --ts).  Throws InputError for a time column that is
// not evenly spaced when no --ts says how to read the samples, and
// UsageError for --tau-c with no sample time at all.
std::optional<double> settle_sample_time(DataSet& d, const FitOptions& options);

// Adds to the validation data's notes where its time column disagrees with
// the sample time of the data fitted (before any decimation), which
// settle_sample_time has settled.
void note_validation_sample_time(DataSet& validation, const DataSet& fitted);

}  // namespace tf1::engine
