#include "platform/memory.h"

#include <unistd.h>

#include <cstdlib>  // defines __GLIBC__ with glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten/heap.h>
#endif

namespace tf1::engine::platform {

void keep_freed_memory() {
#if defined(__GLIBC__)
    // Blocks up to glibc's largest threshold (32 MiB on 64-bit systems, a
    // Jacobian of 10^6 samples) come from the heap, and the heap's free top
    // is not handed back while the program runs.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(4 * 1024 * 1024 * sizeof(long)));
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Threads too (the delay screen's fits): each would otherwise get an
    // arena of its own, whose heaps of at most 64 MiB hold few such blocks
    // and are handed back as they empty, so every block is faulted in anew.
    mallopt(M_ARENA_MAX, 1);
#endif
}

std::uint64_t physical_memory() {
#if defined(__EMSCRIPTEN__)
    return emscripten_get_heap_max();
#else
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    // A 32-bit process cannot use more than its address space holds.
    if (sizeof(void*) == 4 && bytes > (std::uint64_t{3} << 30)) bytes = std::uint64_t{3} << 30;
    return bytes;
#endif
}

}  // namespace tf1::engine::platform
