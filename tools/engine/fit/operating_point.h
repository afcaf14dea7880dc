// The levels a record rested at, read off the linear terms estimated with
// the model (fit/drift_in_fit.h): one record's fit has one set, a joint fit
// (fit/joint_fit.h) one per record.
#pragma once

#include <optional>

#include "fit/scaled_problem.h"
#include "io/dataset.h"
#include "readings/derived.h"

namespace tf1::engine {

// The operating point estimated with the model (fit/drift_in_fit.h), in the
// data's units: the levels u and y rested at before the record, each with
// classical and robust standard deviations and 95% intervals.  A level the
// lead-in fixes is known, with standard deviations 0.  With --detrend
// linear the line taken off u enters the terms through the model's response
// to it, so the terms are given as they are: drift holds c0 (y's offset at
// the middle of the record, k = (n - 1)/2), c1 (y's slope per sample) and
// c2 (the level the input stepped from at k = 0), each beyond the lines taken off.
struct OperatingPoint {
    Uncertain u_level, y_level;
    bool u_level_known = false;
};
struct DriftTerms {
    Uncertain offset, slope, input_level;
};

// The levels u and y rested at before the record: what the centring took
// off, corrected by the terms estimated with the model (y = m + c0 + c2 s:
// y's level c0 on top of its offset, the input's its offset less c2); with
// --detrend linear the terms themselves (in `drift`).  Neither without terms.
// t: the factor of the 95% intervals per standard deviation.
void read_levels(const DataSet& data, const FittedTerms& terms, double t, std::optional<OperatingPoint>& operating_point,
                 std::optional<DriftTerms>& drift);

}  // namespace tf1::engine
