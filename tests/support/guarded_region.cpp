/*
 * Reserves a run of pages with no access, then opens all but the first and last, which stay as
 * guards. The array is placed against one guard, so an overrun on that side faults at the first
 * byte. Later access changes touch the inner pages alone.
 */
#include "guarded_region.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tf1::test {
namespace {

std::size_t round_up_to_pages(std::size_t bytes) {
    const std::size_t p = page_size();
    // With 4096-byte pages, 1 gives 4096, 4096 stays 4096 and 4097 gives 8192.
    return (bytes + p - 1) / p * p;
}

}  // namespace

std::size_t page_size() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

void set_page_access(void* first, std::size_t bytes, Access access) {
    if (bytes == 0) return;
#if defined(_WIN32)
    const DWORD mode = access == Access::none        ? PAGE_NOACCESS
                       : access == Access::read_only ? PAGE_READONLY
                                                     : PAGE_READWRITE;
    DWORD old = 0;
    if (!VirtualProtect(first, bytes, mode, &old)) throw std::runtime_error("VirtualProtect failed");
#else
    const int mode = access == Access::none        ? PROT_NONE
                     : access == Access::read_only ? PROT_READ
                                                   : PROT_READ | PROT_WRITE;
    if (mprotect(first, bytes, mode) != 0) throw std::runtime_error("mprotect failed");
#endif
}

GuardedRegion::GuardedRegion(std::size_t bytes, Flush flush) {
    const std::size_t page = page_size();
    // An empty array still gets one page, so the inner region is never empty.
    inner_ = round_up_to_pages(bytes == 0 ? 1 : bytes);
    const std::size_t total = inner_ + 2 * page;
#if defined(_WIN32)
    base_ = static_cast<char*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    if (!base_) throw std::runtime_error("VirtualAlloc failed");
#else
    void* p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(p);
#endif
    set_page_access(base_ + page, inner_, Access::read_write);
    // For 10 bytes and 4096-byte pages, Flush::end gives base_ + 8182, so the array ends where the
    // second guard begins at 8192. The start of the array is then only as aligned as its size
    // allows.
    data_ = flush == Flush::start ? base_ + page : base_ + page + inner_ - bytes;
}

GuardedRegion::~GuardedRegion() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, inner_ + 2 * page_size());
#endif
}

void GuardedRegion::set_access(Access access) { set_page_access(base_ + page_size(), inner_, access); }

}  // namespace tf1::test
