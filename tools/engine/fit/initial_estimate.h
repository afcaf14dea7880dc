// The automatic starting point of a fit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/dataset.h"
#include "fit/output_error_model.h"

namespace tf1::engine {

struct StartingPoint {
    std::vector<double> params;  // in the order of the parameter vector
    std::string how;             // one line for the report
    std::optional<double> reflected_from;  // the unstable a1 that the start replaced by its reflection
};

// The linear least-squares equation-error (ARX) estimate, refined by a few
// instrumental-variable iterations whose instruments are the simulated
// output of the current model.  An unstable pole is reflected inside
// |a1| < 1 unless keep_unstable; `how` then says from where to where.
// threads: those its QRs may use (the same start for any number).
StartingPoint automatic_start(OutputErrorModel& model, const DataSet& data, bool keep_unstable, int threads = 1);

}  // namespace tf1::engine
