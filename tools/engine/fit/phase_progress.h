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
    // total: the steps of the phase, where known, for a percentage.
    PhaseProgress(const FitEvents& events, const char* phase, int total = 0)
        : events_(events), phase_(phase), total_(total), start_(std::chrono::steady_clock::now()) {}

    // `done` steps of the phase finished (delays fitted, rates read); rss:
    // the best so far in the data's units, or 0.
    void step(int done, double rss = 0, int evaluations = 0) const {
        if (!events_.progress) return;
        FitProgress p;
        p.phase = phase_;
        p.iteration = done;
        p.rss = rss;
        p.evaluations = evaluations;
        p.total = total_;
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        events_.progress(p);
    }

private:
    const FitEvents& events_;
    const char* phase_;
    int total_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tf1::engine
