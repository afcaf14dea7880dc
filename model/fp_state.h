// The SSE control and status register, for the threads of a call: each
// computes in the caller's control state and hands back the exception flags
// it raised.  All arithmetic of the library is SSE2 (x87 is never used for
// it, in 32-bit code either), so this is the whole floating-point state that
// matters.
#pragma once

#include "platform.h"

namespace tf1::model {

inline constexpr unsigned kExceptionFlags = 0x3f;

[[gnu::always_inline]] inline unsigned read_fp_state() {
#if TF1_X86
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr) : : "memory");
    return csr;
#else
    return 0;
#endif
}

[[gnu::always_inline]] inline void write_fp_state(unsigned csr) {
#if TF1_X86
    __asm__ volatile("ldmxcsr %0" : : "m"(csr) : "memory");
#else
    (void)csr;
#endif
}

// Raises `flags` in this thread's status, writing only when one is new.
[[gnu::always_inline]] inline void raise_fp_flags(unsigned flags) {
    const unsigned csr = read_fp_state();
    if ((flags & kExceptionFlags & ~csr) != 0) write_fp_state(csr | (flags & kExceptionFlags));
}

}  // namespace tf1::model
