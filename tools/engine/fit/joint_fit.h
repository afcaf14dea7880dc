// Several experiments on one plant fitted together (--joint): one (b0, b1,
// a1) and one delay for all records, an operating point (and drift) per
// record as its centring asks, each record simulated from its own rest
// through the plug-in, the residuals stacked (fit/joint_problem.h).  The
// standard deviations, classical and robust, are those of the stacked
// problem; the residual tests are made on each record and on all of them
// pooled; the readings (FOPDT, PI settings) are the joint model's.
#pragma once

#include <vector>

#include "fit/fit_job.h"

namespace tf1::engine {

// Throws UsageError when the options or the number of records do not make a
// joint fit (fewer than two records, --decimate, --validate).
void check_joint_request(const FitOptions& options, std::size_t records);

// The records as read and centred, two or more, of one sample time (or none
// each).  Throws InputError naming the record at fault.  The report's data,
// model output and residual hold the records one after another; `joint`
// has each record's own part.
FitReport run_joint_fit(const Plugin& plugin, std::vector<DataSet> records, const FitOptions& options,
                        const FitEvents& events = {});

}  // namespace tf1::engine
