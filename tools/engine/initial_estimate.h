// The automatic starting point of a fit.
#pragma once

#include <string>
#include <vector>

#include "dataset.h"
#include "model_evaluator.h"

namespace tf1::engine {

struct StartingPoint {
    std::vector<double> params;  // in the order of the parameter vector
    std::string how;             // one line for the report
};

// The linear least-squares equation-error (ARX) estimate, refined by a few
// instrumental-variable iterations whose instruments are the simulated
// output of the current model, then moved inside |a1| < 1 if unstable.
StartingPoint automatic_start(ModelEvaluator& model, const DataSet& data);

}  // namespace tf1::engine
