// What a fit will cost, measured before it starts, phase by phase:
//   - the fits on the difference equation (the start, and with --delay auto
//     one per candidate delay): one recursion residual and Jacobian timed on
//     the record, or on its first kLongProbeSamples scaled by n (O(n)),
//     times kRecursionEvaluationsPerFit, times the candidates over the
//     threads that fit them;
//   - the fit through the plug-in: one residual and one Jacobian evaluation
//     timed on the record, or on its first kShortProbeSamples scaled by n^2
//     (direct convolution), times kPluginEvaluationsPerFit.  A short probe
//     overstates the cost per n^2 (by about 2 here: the kernels run faster
//     on long records), so a fit it calls long is probed again on
//     kProbeSamples, then kLongProbeSamples, before it is announced.  (The
//     shortest probe costs well under a millisecond; each longer one 16 to
//     64 times that.)
// Reading the file and choosing a decimation have run by then; the estimate
// counts what is left.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/dataset.h"
#include "fit/model_evaluator.h"

namespace tf1::engine {

inline constexpr std::size_t kShortProbeSamples = 2048;
inline constexpr std::size_t kProbeSamples = 8192;
inline constexpr std::size_t kLongProbeSamples = 65536;
// The fit through the plug-in, started at the difference equation's
// estimate: one or two iterations (a residual and a Jacobian, a trial
// residual), the residual afresh, the covariance's and the robust
// covariance's Jacobians and the model output: about 4 residual-and-
// Jacobian evaluations.
inline constexpr double kPluginEvaluationsPerFit = 4;
// A fit on the difference equation: the start's regressions and four
// simulations, 5 to 15 iterations and the covariance, as recursion
// residual-and-Jacobian evaluations (each O(n)).
inline constexpr double kRecursionEvaluationsPerFit = 40;
// Iterations of the plug-in's fit the progress lines count on for the time left.
inline constexpr int kTypicalIterations = 2;
// Fits expected to run longer than this are announced.
inline constexpr double kAnnouncedFitSeconds = 30;

struct FitCost {
    double call_seconds = 0;       // one plug-in residual + Jacobian evaluation at the record's n
    double plugin_seconds = 0;     // the fit through the plug-in: kPluginEvaluationsPerFit calls
    double recursion_seconds = 0;  // all fits on the difference equation
    std::size_t candidates = 1;    // delays fitted on the difference equation
    double fit_seconds = 0;        // the sum
    std::size_t probe_n = 0;       // samples the plug-in call was timed on
};

// The record's fit in `form` (timed on the whole record when n is small,
// else on its first samples); candidates: delays to fit on the difference
// equation, on `threads` threads.
FitCost measure_fit_cost(const Plugin& plugin, Form form, const DataSet& data, std::size_t candidates = 1,
                         int threads = 1);

// The warning for a long fit, with what each phase costs and, where the
// record is oversampled, the factor --decimate auto chooses for it (a
// function of the data alone, never of the timing); nullopt for a short fit.
std::optional<std::string> long_fit_warning(const FitCost& cost, const DataSet& data, Form form);

}  // namespace tf1::engine
