// One record of a joint fit (fit/joint_fit.h) as its report shows it.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "fit/number_reasons.h"
#include "fit/operating_point.h"
#include "io/dataset.h"
#include "statistics/statistics.h"

namespace tf1::engine {

struct JointRecord {
    DataSet data;  // as read and centred (before the delay)
    // Where its samples sit in the joint report's series (data, model
    // output, residual), which hold the records one after another.
    std::size_t first = 0;
    // Its own residuals' RSS, RMS, fit % and residual tests (in the data's
    // units); the standard deviations are the joint fit's.
    FitStatistics stats;
    NumberReasons reasons;  // why a number of `stats` has no finite value in the data's units
    std::optional<OperatingPoint> operating_point;  // none with --center none or --detrend linear
    std::optional<DriftTerms> drift;                 // with --detrend linear
    std::vector<double> model_output, residual;      // in the data's units (NaN where y is missing)
};

}  // namespace tf1::engine
