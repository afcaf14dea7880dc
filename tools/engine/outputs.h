// The per-sample table (--save) and the plot (--plot) of a fit.
#pragma once

#include <string>

#include "fit_job.h"

namespace tf1::engine {

// CSV with columns u, y, model, residual: the data as fitted (after any
// centring), the model output and model output minus y.
std::string sample_table_csv(const FitReport& report);

// An SVG image: measured and model output over time, the residuals beneath.
std::string plot_svg(const FitReport& report);

}  // namespace tf1::engine
