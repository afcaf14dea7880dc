#include "platform/memory.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>  // defines __GLIBC__ with glibc
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten/heap.h>
#endif

namespace tf1::engine::platform {

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {

// The heap's first GiB reserved at once and marked for huge pages, which
// the system then gives where it hands them out on request (transparent
// huge pages in "madvise" mode): a long record's vectors are faulted in
// 2 MiB at a time instead of 4 KiB (at 10^6 samples some 100,000 faults
// fewer, a sixth of the fit's time).  Only virtual space until touched;
// where the system will not extend the heap so far, nothing changes.
// Whether the first line of a file the kernel publishes holds `word`.
bool published(const char* path, const char* word) {
    char line[256] = {};
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && std::strstr(line, word) != nullptr;
}

void ask_for_huge_pages() {
    if (sizeof(void*) < 8) return;
    // Huge pages given on request, and a heap that counts as memory only
    // where it is touched (not under strict overcommit accounting, where the
    // reserve would count in full).
    if (!published("/sys/kernel/mm/transparent_hugepage/enabled", "[madvise]")) return;
    if (published("/proc/sys/vm/overcommit_memory", "2")) return;
    constexpr std::size_t kReserve = std::size_t{1} << 30, kHuge = std::size_t{2} << 20;
    const std::uintptr_t before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, static_cast<int>(kReserve));
    // A block larger than the heap's free top makes it grow by the pad
    // (volatile: a malloc freed unused may be left out by the compiler).
    void* volatile block = malloc(std::size_t{1} << 20);
    free(block);
    mallopt(M_TOP_PAD, 128 * 1024);  // glibc's default for later growth
    const std::uintptr_t after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (after < before + kReserve / 2) return;  // the heap did not grow (a limit, another allocator)
    const std::uintptr_t first = (before + kHuge - 1) & ~(kHuge - 1), last = after & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace
#endif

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
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ask_for_huge_pages();
#endif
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
