#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ with glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tf1::engine::platform {

void keep_freed_memory() {
#if defined(__GLIBC__)
    // Blocks up to glibc's largest threshold (32 MiB on 64-bit systems, a
    // Jacobian of 10^6 samples) come from the heap, and the heap's free top
    // is not handed back while the program runs.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(4 * 1024 * 1024 * sizeof(long)));
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace tf1::engine::platform
