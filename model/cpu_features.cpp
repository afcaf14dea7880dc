#include "cpu_features.h"

#include "platform.h"

#if TF1_X86
#include <cpuid.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <sys/platform/x86.h>
#endif
#endif

namespace tf1::model {

Avx2Answer system_avx2() {
#if TF1_X86 && defined(_WIN32)
    // Feature 40 is PF_AVX2_INSTRUCTIONS_AVAILABLE; older headers lack the name.
    return IsProcessorFeaturePresent(40) ? Avx2Answer::yes : Avx2Answer::unknown;
#elif TF1_X86 && defined(__linux__)
    // "Active": the processor has AVX2 and the kernel saves its registers.
    return CPU_FEATURE_ACTIVE(AVX2) ? Avx2Answer::yes : Avx2Answer::no;
#else
    return Avx2Answer::unknown;
#endif
}

bool processor_avx2() {
#if TF1_X86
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
