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

SystemAnswers system_features() {
#if TF1_X86 && defined(_WIN32)
    // Features 40 and 41 are PF_AVX2_INSTRUCTIONS_AVAILABLE and
    // PF_AVX512F_INSTRUCTIONS_AVAILABLE; older headers lack the names.
    return {IsProcessorFeaturePresent(40) ? FeatureAnswer::yes : FeatureAnswer::unknown,
            IsProcessorFeaturePresent(41) ? FeatureAnswer::yes : FeatureAnswer::unknown};
#elif TF1_X86 && defined(__linux__)
    // "Active": the processor has the instructions and the kernel saves
    // their registers.
    return {CPU_FEATURE_ACTIVE(AVX2) ? FeatureAnswer::yes : FeatureAnswer::no,
            CPU_FEATURE_ACTIVE(AVX512F) ? FeatureAnswer::yes : FeatureAnswer::no};
#else
    return {FeatureAnswer::unknown, FeatureAnswer::unknown};
#endif
}

bool processor_has(Needs needs) {
#if TF1_X86
    if (needs == Needs::nothing) return true;
    // Every processor with AVX implements leaf 7, so no cpuid of leaf 0 is
    // needed to know that leaf 7 may be asked.  Each cpuid is expensive
    // under a hypervisor; xgetbv is not.
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    // XCR0 bits 1 and 2: the operating system saves the SSE and AVX state;
    // bits 5, 6 and 7 the mask registers and the upper halves of the 512-bit
    // registers.
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    const unsigned state = needs == Needs::avx2 ? 0x6u : 0xe6u;
    if ((xcr0_low & state) != state) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (needs == Needs::avx2 ? bit_AVX2 : bit_AVX512F)) != 0;
#else
    (void)needs;
    return false;
#endif
}

}  // namespace tf1::model
