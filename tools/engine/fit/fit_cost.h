// What a fit will cost, measured before it starts: one residual and one
// Jacobian evaluation timed on the record, or on its first kProbeSamples
// scaled by n^2 (the model is evaluated by direct convolution).  A short
// probe overstates the cost per n^2 (by about 2 here: the plug-in's kernels
// run faster on long records), so a fit it calls long is probed again on
// kLongProbeSamples before it is announced.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/dataset.h"
#include "fit/model_evaluator.h"

namespace tf1::engine {

inline constexpr std::size_t kProbeSamples = 8192;
inline constexpr std::size_t kLongProbeSamples = 65536;
// A fit takes about this many residual-and-Jacobian evaluations: 3 to 8
// iterations, the start's four simulations (two), and the covariance, the
// robust covariance and the model output at the end (about two).
inline constexpr double kEvaluationsPerFit = 10;
// Iterations the progress lines count on for the time left.
inline constexpr int kTypicalIterations = 8;
// Fits expected to run longer than this are announced on stderr.
inline constexpr double kAnnouncedFitSeconds = 30;

struct FitCost {
    double call_seconds = 0;  // one residual + one Jacobian evaluation at the record's n
    double fit_seconds = 0;   // kEvaluationsPerFit of them
    std::size_t probe_n = 0;  // samples the call was timed on
};

// model: the evaluator of the record to fit (used as the probe when n is small).
FitCost measure_fit_cost(const Plugin& plugin, ModelEvaluator& model, const DataSet& data);

// The warning for a long fit, naming the --decimate that would bring it
// under a second where the record is oversampled; nullopt for a short fit.
std::optional<std::string> long_fit_warning(const FitCost& cost, const DataSet& data, Form form);

}  // namespace tf1::engine
