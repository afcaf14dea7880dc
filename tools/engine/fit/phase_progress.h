// Progress of one phase of a fit ("reading", "decimation", "delay screen",
// "start") through the caller's progress callback, timed from the phase's
// start, so that a long record says where it is from its first second and
// not only once the plug-in's iterations begin.
#pragma once

#include <chrono>

#include "fit/fit_events.h"

namespace tf1::engine {

class PhaseProgress {
public:
    PhaseProgress(const FitEvents& events, const char* phase)
        : events_(events), phase_(phase), start_(std::chrono::steady_clock::now()) {}

    // `done` steps of the phase finished (delays fitted, rates read); rss:
    // the best so far in the data's units, or 0.
    void step(int done, double rss = 0, int evaluations = 0) const {
        if (!events_.progress) return;
        FitProgress p;
        p.phase = phase_;
        p.iteration = done;
        p.rss = rss;
        p.evaluations = evaluations;
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        events_.progress(p);
    }

private:
    const FitEvents& events_;
    const char* phase_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tf1::engine
