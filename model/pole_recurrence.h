// The pole factor and the recurrence that multiplies by it once per sample.
#pragma once

#include <cstddef>

namespace tf1::model {

// e = -a1, formed as -1 * a1 (exact; +0.0 becomes -0.0).  Always inlined: a
// double returned from an out-of-line call would travel through an x87
// register on 32-bit x86.
[[gnu::always_inline]] inline double pole_factor(double a1) { return -1.0 * a1; }

// w[k] = w[k-1] * e for k = k0 .. n-1, in increasing k; w[k0-1] is already
// stored.  Stores nothing when k0 >= n.  Powers of e come only from here:
// one rounded multiplication per step, never a power function.
inline void run_pole_recurrence(double* w, std::size_t n, double e, std::size_t k0) {
    for (std::size_t k = k0; k < n; ++k) w[k] = w[k - 1] * e;
}

}  // namespace tf1::model
