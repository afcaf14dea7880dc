// The per-sample table (--save) and the plot (--plot) of a fit.
#pragma once

#include <string>

#include "fit/fit_job.h"

namespace tf1::engine {

// CSV with columns u, y, model, residual: the data as fitted (after any
// centring), the model output and model output minus y.
std::string sample_table_csv(const FitReport& report);

// An SVG image: the input, measured and model output beneath it on the same
// time axis, the residuals beneath that.
std::string plot_svg(const FitReport& report);

}  // namespace tf1::engine
