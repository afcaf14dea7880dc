// What a fit tells its caller while it runs: progress and warnings, through
// callbacks, so that the engine itself never writes to a stream.  The
// command prints them; the C interface passes them on; Python turns them
// into warnings and calls of its progress function.
#pragma once

#include <functional>
#include <string>

namespace tf1::engine {

// Where a fit is.  "fit": an iteration of the fit through the plug-in;
// before it (fit/phase_progress.h), once each as they end: "reading" the
// file, "decimation" (iteration = K), "start" (iteration = the start's
// iterations on the difference equation); and "delay screen" (--delay
// auto): candidate delays fitted on the difference equation so far, with
// the lowest RSS among them.
struct FitProgress {
    const char* phase = "fit";
    int iteration = 0;    // Jacobian evaluations so far
    double rss = 0;       // at the current estimate, in the data's units
    int evaluations = 0;  // residual evaluations so far
    double seconds = 0;   // since this phase started
    int total = 0;        // steps of this phase in all, where known (0: not known)
};

enum class WarningKind : int {
    long_fit = 1,        // the fit will take long (the measured cost), with the --decimate that helps
    reflected_pole = 2,  // the automatic start's unstable pole was reflected inside the unit circle
};

struct FitWarning {
    WarningKind kind = WarningKind::long_fit;
    std::string message;
};

// Either may be empty.  Called on the thread that runs the fit.
struct FitEvents {
    std::function<void(const FitProgress&)> progress;
    std::function<void(const FitWarning&)> warning;
};

}  // namespace tf1::engine
