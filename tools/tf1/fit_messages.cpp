#include "fit_messages.h"

#include <cstdio>
#include <memory>

#include "fit/fit_cost.h"

namespace tf1::engine {
namespace {

// "file: iteration 3  RSS ...  (2.4 s, about 9.6 s left)"; the time left
// assumes the fit's typical number of iterations.
void print_iteration(const std::string& file, const FitProgress& p) {
    const double per_iteration = p.iteration > 0 ? p.seconds / p.iteration : 0;
    const int typical = kTypicalIterations;
    char left[80];
    if (p.iteration > 0 && p.iteration < typical)
        std::snprintf(left, sizeof left, ", about %.0f s left", per_iteration * (typical - p.iteration));
    else if (p.iteration > 0)
        std::snprintf(left, sizeof left, ", %.1f s per iteration", per_iteration);
    else
        left[0] = 0;
    std::fprintf(stderr, "%s: iteration %d  RSS %.10g  residual evaluations %d  (%.1f s%s)\n", file.c_str(), p.iteration,
                 p.rss, p.evaluations, p.seconds, left);
}

// The phases before the fit, each in its own words:
// "file: delay screen: 8 candidate delays fitted, lowest RSS 3.57  (1.2 s)".
void print_phase(const std::string& file, const FitProgress& p) {
    const std::string phase = p.phase;
    char what[160];
    if (phase == "reading")
        std::snprintf(what, sizeof what, "read");
    else if (phase == "decimation")
        std::snprintf(what, sizeof what, "decimated by %d", p.iteration);
    else if (phase == "start")
        std::snprintf(what, sizeof what, "start found, %d iteration%s on the difference equation", p.iteration,
                      p.iteration == 1 ? "" : "s");
    else if (phase == "delay screen")
        std::snprintf(what, sizeof what, "delay screen: %d candidate delay%s fitted, lowest RSS %.10g", p.iteration,
                      p.iteration == 1 ? "" : "s", p.rss);
    else
        std::snprintf(what, sizeof what, "%s: step %d", phase.c_str(), p.iteration);
    std::fprintf(stderr, "%s: %s  (%.1f s)\n", file.c_str(), what, p.seconds);
}

void print_progress(const std::string& file, const FitProgress& p) {
    if (std::string(p.phase) == "fit")
        print_iteration(file, p);
    else
        print_phase(file, p);
}

}  // namespace

FitEvents stderr_messages(const std::string& file, bool verbose, bool on_terminal) {
    auto announced = std::make_shared<bool>(false);  // a long fit was announced
    FitEvents events;
    events.warning = [announced](const FitWarning& w) {
        if (w.kind == WarningKind::long_fit) {
            *announced = true;
            std::fprintf(stderr, "tf1: %s\n", w.message.c_str());
        }
        // A reflected start is said in the report's start line.
    };
    events.progress = [file, verbose, on_terminal, announced](const FitProgress& p) {
        if (verbose || ((on_terminal || *announced) && p.seconds >= 2.0)) print_progress(file, p);
    };
    return events;
}

}  // namespace tf1::engine
