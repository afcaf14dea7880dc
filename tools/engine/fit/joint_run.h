// The joint fit's part of run_fits (fit_run.h): every file and series of
// the request read, then fitted together as one data set (fit/joint_fit.h).
#pragma once

#include <functional>
#include <string>

#include "fit/fit_run.h"

namespace tf1::engine {

// Throws UsageError for a request that cannot be a joint fit, before any
// file is read; a fault of a record (or of the fit) goes to `deliver`, as
// data set 0.
void run_joint(const Plugin& plugin, const FitRequest& request, const FitOptions& options,
               const std::function<FitEvents(const std::string&)>& events, const FitDelivery& deliver,
               const RunOutputs& outputs);

}  // namespace tf1::engine
