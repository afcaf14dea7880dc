// The first stage of every fit: the start and a Levenberg-Marquardt fit to
// convergence, both on the model's difference equation (O(n) an
// evaluation).  The plug-in's fit then starts where this one stopped and
// usually converges in one or two iterations, each O(n^2).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/dataset.h"
#include "fit/least_squares.h"

namespace tf1::engine {

struct RecursiveStage {
    std::vector<double> initial;  // where it started: `given` or the automatic start
    std::string start_how;        // how the automatic start was made (empty with `given`)
    std::optional<double> reflected_from;  // the automatic start's unstable a1, if it was reflected
    FitOutcome outcome;           // the fit on the difference equation
    std::vector<double> params;   // where the plug-in's fit is to start
    std::string how;              // the start line's clause after how the start was made
    // The least RSS of the profile over the pole (pole_profile.h), where
    // the automatic start was made: what a converged fit must not exceed.
    std::optional<double> profile_rss;
    // With the input's level estimated: that level at the stage's estimate,
    // less the input's offset, in the units of data.u (none without it).
    std::optional<double> input_level;
    bool automatic = false;  // made from the automatic start (not `given`)
    bool profiled = false;   // the second fit from the profile over the pole was tried
};

// data: the record as the model sees it (delayed by `delay` samples,
// scaled).  The settings' iteration limit and tolerance apply to this stage
// as to the plug-in's.  Without `given`, the fit runs from the automatic
// start and from the best point of the profile over the pole, and keeps the
// lower RSS.  The operating point (and drift) the record's centring asks for
// are estimated with the model, as the plug-in's fit estimates them
// (fit/drift_in_fit.h); the starts are made without them.
// profile = false leaves the second fit out (the delay screen gives it to
// its best candidates only, by add_profile).  profile_threads: the threads
// the profile over the pole may run on, and with more than one the model
// and its step response are evaluated side by side (the same stage for any
// number).
RecursiveStage fit_on_difference_equation(Form form, const DataSet& data, const std::optional<std::vector<double>>& given,
                                          bool keep_unstable, const FitSettings& settings, std::size_t delay,
                                          bool profile = true, int profile_threads = 1);

// The second fit from the profile over the pole for a stage made without
// it, on the same data and settings: then the stage is the one
// fit_on_difference_equation makes with it, to the bit.  Nothing for a
// stage from `given` or one already profiled.
void add_profile(Form form, const DataSet& data, RecursiveStage& stage, const FitSettings& settings, std::size_t delay,
                 int profile_threads = 1);

// The plug-in's fit (`model`) from the stage's estimate.  --max-iter is one
// budget for both fits: the plug-in gets what the recursion left, at least
// one iteration, and a stop at the limit says how it was spent.
FitOutcome fit_through_plugin(OutputErrorModel& model, const RecursiveStage& stage, const FitSettings& settings);

// The residual sum of squares of the recursion's fit (infinite when it is
// not finite).
double recursive_rss(const RecursiveStage& stage);

}  // namespace tf1::engine
