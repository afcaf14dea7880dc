// AVX2 kernel: four lanes per vector, separate multiply and add (never FMA).
#include <immintrin.h>

#include "convolution.h"
#include "convolve_blocked.h"

namespace tf1::model {
namespace {

struct Avx2 {
    using V = __m256d;
    static constexpr std::size_t lanes = 4;
    static V zero() { return _mm256_setzero_pd(); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static V broadcast(const double* p) { return _mm256_broadcast_sd(p); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    // step[d-1] = w[l - d] in lanes l >= d (lanes l < d are never used).
    static void ragged_response(const double* w, V* step) {
        const V w0123 = load(w);
        step[0] = _mm256_permute4x64_pd(w0123, 0x90);  // w0 w0 w1 w2
        step[1] = _mm256_permute4x64_pd(w0123, 0x40);  // w0 w0 w0 w1
        step[2] = _mm256_permute4x64_pd(w0123, 0x00);  // w0 w0 w0 w0
    }
    // band_agrees (band.h) in every lane, on the bits: the same bits, |x|
    // below infinity's, and not zero unless allowed.
    static bool lanes_agree(V below, V above, bool zero_allowed) {
        const __m256i b = _mm256_castpd_si256(below), a = _mm256_castpd_si256(above);
        const __m256i m = _mm256_and_si256(b, _mm256_set1_epi64x(0x7fffffffffffffffLL));
        __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi64(b, a), _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x7ff0000000000000LL), m));
        if (!zero_allowed) ok = _mm256_andnot_si256(_mm256_cmpeq_epi64(m, _mm256_setzero_si256()), ok);
        return _mm256_movemask_pd(_mm256_castsi256_pd(ok)) == 0xf;
    }
    // Lanes l < d from keep, the others from take.
    static V keep_lanes_below(std::size_t d, V keep, V take) {
        return d == 1 ? _mm256_blend_pd(keep, take, 0xe)
               : d == 2 ? _mm256_blend_pd(keep, take, 0xc)
                        : _mm256_blend_pd(keep, take, 0x8);
    }
};

}  // namespace

void convolve_avx2(const Convolution& c, std::size_t first, std::size_t last) {
    convolve_blocked<Avx2, kAvx2Accumulators, Schedule::shared_response>(c, first, last);
}

}  // namespace tf1::model
