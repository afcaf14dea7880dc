// WebAssembly SIMD kernel (128 bits): two lanes per vector, the SSE2
// kernel's blocking.  Every lane operation is one IEEE double operation, as
// in the plain loop; the page's build always has it (the browsers that run
// the page run SIMD128).
#include <wasm_simd128.h>

#include "convolution.h"
#include "convolve_blocked.h"

namespace tf1::model {
namespace {

struct WasmSimd128 {
    using V = v128_t;
    static constexpr std::size_t lanes = 2;
    static V zero() { return wasm_f64x2_splat(0.0); }
    static V load(const double* p) { return wasm_v128_load(p); }
    static V broadcast(const double* p) { return wasm_v128_load64_splat(p); }
    static V set1(double x) { return wasm_f64x2_splat(x); }
    static V mul(V a, V b) { return wasm_f64x2_mul(a, b); }
    static V add(V a, V b) { return wasm_f64x2_add(a, b); }
    static V sub(V a, V b) { return wasm_f64x2_sub(a, b); }
    static void store(double* p, V v) { wasm_v128_store(p, v); }
    // step[0] = w0 in lane 1 (lane 0 is never used).
    static void ragged_response(const double* w, V* step) { step[0] = wasm_v128_load64_splat(w); }
    // Lane 0 from keep, lane 1 from take (d is always 1 with two lanes).
    static V keep_lanes_below(std::size_t, V keep, V take) { return wasm_i64x2_shuffle(keep, take, 0, 3); }
    // band_agrees (band.h) lane by lane (no 64-bit integer compare).
    static bool lanes_agree(V below, V above, bool zero_allowed) { return lanes_agree_one_by_one<WasmSimd128>(below, above, zero_allowed); }
};

}  // namespace

void convolve_wasm_simd128(const Convolution& c, std::size_t first, std::size_t last) {
    convolve_blocked<WasmSimd128, kWasmSimd128Accumulators, Schedule::shared_input>(c, first, last);
}

}  // namespace tf1::model
