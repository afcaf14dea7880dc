// The processor family of this build, spelled in one place.  TF1_X86 is 1 in
// 32- and 64-bit x86 builds, whose baseline is SSE2, and 0 elsewhere, where
// only the plain kernel exists, but for the WebAssembly build, whose SIMD
// kernel (TF1_WASM_SIMD128) is compiled in always.  (CMake's counterpart is the variable TF1_X86,
// set in cmake/Tf1Flags.cmake.)
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#define TF1_X86 1
#else
#define TF1_X86 0
#endif

#if defined(__EMSCRIPTEN__)
#define TF1_WASM_SIMD128 1
#else
#define TF1_WASM_SIMD128 0
#endif
