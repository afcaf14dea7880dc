#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tf1::model {

bool cpu_supports_avx2() {
#if defined(__i386__) || defined(__x86_64__)
    // Every processor with AVX implements leaf 7, so no cpuid of leaf 0 is
    // needed to know that leaf 7 may be asked.  Each cpuid is expensive
    // under a hypervisor; xgetbv is not.
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    // XCR0 bits 1 and 2: the operating system saves the SSE and AVX state.
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6) != 0x6) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return ebx & bit_AVX2;
#else
    return false;
#endif
}

}  // namespace tf1::model
