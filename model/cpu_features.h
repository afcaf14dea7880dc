// Whether AVX2 may run, asked afresh on every call: the library keeps no
// state in which an answer could be cached.  Two sources, both reporting
// the instructions together with the operating system's saving of the
// 256-bit registers:
//  - system_avx2(): what the operating system found out before the library
//    was loaded and published to every process (glibc's table of active
//    features on Linux, the page Windows shares with every process).  A
//    read of memory, a few nanoseconds.
//  - processor_avx2(): cpuid and xgetbv.  Under a hypervisor each cpuid
//    traps, about 1 us.
#pragma once

namespace tf1::model {

// `unknown` where the system cannot say: Windows before 10 answers "no"
// for AVX2 even on processors that have it, so a "no" from Windows is
// taken as "unknown"; also builds for other systems.
enum class Avx2Answer { yes, no, unknown };

Avx2Answer system_avx2();
bool processor_avx2();

}  // namespace tf1::model
