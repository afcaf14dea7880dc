// How a program (the command, never a library's host) has the C library
// keep the memory it frees, and how much memory the computer has.
#pragma once

#include <cstdint>

namespace tf1::engine::platform {

// A fit of a long record allocates and frees vectors of n doubles again and
// again (residuals, Jacobians, regressors).  By default glibc maps each
// large block afresh and unmaps it on free, so every allocation pays a page
// fault per 4 KiB on first touch (about 30 ms of a 0.4 s fit at
// n = 100,000).  This keeps freed blocks in the heap for the next
// allocation instead, and on Linux, where the system gives huge pages on
// request, the heap's first GiB asks for them (a fault per 2 MiB).
// Elsewhere it does nothing.
void keep_freed_memory();

// The computer's memory in bytes as the system reports it (in the page's
// WebAssembly module: the most its heap may grow to); 0 when unknown.
std::uint64_t physical_memory();

}  // namespace tf1::engine::platform
