// Emscripten 3.1.6's libc++ predates std::bit_cast; its compiler has the
// builtin that the standard one is made of.  Included first in every C++
// file of the WebAssembly build (cmake/Tf1Wasm.cmake).
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
