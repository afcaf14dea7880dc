# Compiler settings shared by every target.  The numerics depend on them:
# each multiplication, addition and subtraction must be exactly one IEEE
# double operation in the caller's rounding mode.
add_library(tf1_flags INTERFACE)
target_compile_options(tf1_flags INTERFACE
  -Wall -Wextra -Wconversion
  -ffp-contract=off   # never fuse a product into the following addition
  # No constant folding that assumes round-to-nearest.  WebAssembly has no
  # other rounding mode, and its compiler warns that it ignores the flag.
  $<$<NOT:$<BOOL:${EMSCRIPTEN}>>:-frounding-math>
  $<$<BOOL:${TF1_WERROR}>:-Werror>
  # GCC 12 reports std::string concatenation inlined at -O3 as overlapping
  # memcpy (a known false positive of -Wrestrict in libstdc++).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# The processor family, named once: TF1_X86 for every x86 build (the SSE2 and
# AVX2 kernels exist), TF1_X86_32 for 32-bit x86.  model/platform.h is the
# same test for the sources.  Emscripten calls WebAssembly "x86" here.
if(NOT EMSCRIPTEN AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86|x86)$")
  set(TF1_X86 ON)
else()
  set(TF1_X86 OFF)
endif()
if(TF1_X86 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TF1_X86_32 ON)
  # SSE2 instead of x87: x87's wider registers round differently and quiet
  # signalling NaNs.  Hosts built with other compilers align the stack to 4
  # bytes only, so do not assume more on entry.
  target_compile_options(tf1_flags INTERFACE -msse2 -mfpmath=sse -mincoming-stack-boundary=2)
else()
  set(TF1_X86_32 OFF)
endif()

if(TF1_SANITIZE)
  target_compile_options(tf1_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_link_options(tf1_flags INTERFACE -fsanitize=address,undefined)
endif()

# Code that goes into the library itself: no runtime support of any kind.
add_library(tf1_freestanding INTERFACE)
target_compile_options(tf1_freestanding INTERFACE
  -fno-exceptions -fno-rtti
  -fno-stack-protector
  # No hidden calls to memset or memcpy (GCC's flag; the WebAssembly build
  # links the plug-in into a program that has both).
  $<$<CXX_COMPILER_ID:GNU>:-fno-tree-loop-distribute-patterns>
  -fstack-usage)
