// SSE2 kernel: two lanes per vector.  The baseline of every x86 build.
#include <emmintrin.h>

#include "convolution.h"
#include "convolve_blocked.h"

namespace tf1::model {
namespace {

struct Sse2 {
    using V = __m128d;
    static constexpr std::size_t lanes = 2;
    static V zero() { return _mm_setzero_pd(); }
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static V broadcast(const double* p) { return _mm_load1_pd(p); }
    static V set1(double x) { return _mm_set1_pd(x); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    // step[0] = w0 in lane 1 (lane 0 is never used).
    static void ragged_response(const double* w, V* step) { step[0] = _mm_load1_pd(w); }
    // Lane 0 from keep, lane 1 from take (d is always 1 with two lanes).
    static V keep_lanes_below(std::size_t, V keep, V take) { return _mm_move_sd(take, keep); }
    // band_agrees (band.h) lane by lane (no 64-bit integer compare).
    static bool lanes_agree(V below, V above, bool zero_allowed) { return lanes_agree_one_by_one<Sse2>(below, above, zero_allowed); }
};

}  // namespace

void convolve_sse2(const Convolution& c, std::size_t first, std::size_t last) {
    convolve_blocked<Sse2, kSse2Accumulators, Schedule::shared_input>(c, first, last);
}

}  // namespace tf1::model
