// Whether AVX2 and AVX-512 may run, asked afresh on every call: the library
// keeps no state in which an answer could be cached.  Two sources, both
// reporting the instructions together with the operating system's saving
// of the wider registers:
//  - system_features(): what the operating system found out before the
//    library was loaded and published to every process (glibc's table of
//    active features on Linux, the page Windows shares with every process).
//    A read of memory, a few nanoseconds.
//  - processor_has(): cpuid and xgetbv.  Under a hypervisor each cpuid
//    traps, about 1 us.
#pragma once

namespace tf1::model {

// What a kernel needs of the processor.  SSE2 is the baseline of every x86
// build, the 32-bit DLL included, so only the wider sets have to be asked for.
enum class Needs { nothing, avx2, avx512 };

// `unknown` where the system cannot say: Windows before 10 answers "no"
// for AVX2 even on processors that have it, and versions that do not know
// AVX-512 answer "no" for it, so a "no" from Windows is taken as "unknown";
// also builds for other systems.
enum class FeatureAnswer { yes, no, unknown };

struct SystemAnswers {
    FeatureAnswer avx2;
    FeatureAnswer avx512;  // AVX-512 Foundation, the one subset the kernel uses
};

SystemAnswers system_features();
bool processor_has(Needs needs);

// The system's answer for one need.
constexpr FeatureAnswer answer_for(const SystemAnswers& a, Needs needs) {
    return needs == Needs::nothing ? FeatureAnswer::yes : needs == Needs::avx2 ? a.avx2 : a.avx512;
}

}  // namespace tf1::model
