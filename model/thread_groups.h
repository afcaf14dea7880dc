// Starting and joining the threads of a call, written once over the
// system's thread calls (threads_posix.cpp, threads_windows.cpp).
//
// The calling thread starts every thread itself, before it runs part 0: a
// thread started by another that then computes at once was often left
// waiting on that thread's processor for a scheduler tick (4 ms here),
// which cost a convolution of 20 ms about 9 ms more when the threads
// started in a tree (docs/performance.md).  To keep every frame small and
// static, a frame starts at most kThreadGroup threads and the next frame
// the next group, kMaxThreads / kThreadGroup frames deep at most.
#pragma once

#include "fp_state.h"
#include "threads.h"

namespace tf1::model {

inline constexpr unsigned kThreadGroup = 8;

// One part of a call for a thread of its own; `control` is the caller's
// floating-point state without flags.
struct OnePart {
    PartFn part;
    const void* job;
    unsigned index;
    unsigned control;
};

// What a started thread runs; the exception flags it raised come back.
[[gnu::always_inline]] inline unsigned run_one_part(const OnePart& p) {
    write_fp_state(p.control);
    p.part(p.job, p.index);
    return read_fp_state() & kExceptionFlags;
}

// Parts [first, parts) of a call: this frame's group on threads of their
// own, the later groups by the next frame, and the last frame runs part 0
// on the calling thread; then each frame joins its group.
// System::start(const OnePart&, Handle&) starts a thread (false if it
// cannot), System::join(Handle) waits for it and returns its flags.  A part
// whose thread cannot start runs on the calling thread.
template <class System>
void run_parts_from(PartFn part, const void* job, unsigned first, unsigned parts, unsigned control) {
    const unsigned end = parts - first > kThreadGroup ? first + kThreadGroup : parts;
    const unsigned own = first == 0 ? 1 : first;  // the first part with a thread of its own
    OnePart each[kThreadGroup];
    typename System::Handle handle[kThreadGroup];
    bool started[kThreadGroup];
    for (unsigned t = own; t < end; ++t) {
        each[t - first] = OnePart{part, job, t, control};
        started[t - first] = System::start(each[t - first], handle[t - first]);
    }
    // Every thread started, the caller's own part: in the last frame, so
    // that no group is joined before it has run.
    if (end < parts) run_parts_from<System>(part, job, end, parts, control);
    else part(job, 0);
    for (unsigned t = own; t < end; ++t) {
        if (started[t - first]) raise_fp_flags(System::join(handle[t - first]));
        else part(job, t);
    }
}

// run_parts (threads.h) over the system's thread calls: one part needs no
// thread and no reading of the floating-point state.
template <class System>
void run_parts_with(PartFn part, const void* job, unsigned parts) {
    if (parts <= 1) {
        if (parts == 1) part(job, 0);
        return;
    }
    run_parts_from<System>(part, job, 0, parts, read_fp_state() & ~kExceptionFlags);
}

}  // namespace tf1::model
