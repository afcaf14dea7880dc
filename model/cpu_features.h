// What the processor and operating system support, asked afresh on every
// call: the library keeps no state in which an answer could be cached.
#pragma once

namespace tf1::model {

// AVX2 instructions are available and the operating system saves the
// 256-bit registers on a context switch.
bool cpu_supports_avx2();

}  // namespace tf1::model
