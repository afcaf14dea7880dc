// AVX-512 kernel: eight lanes per vector, separate multiply and add (never
// FMA); AVX-512 Foundation instructions only.
#include <immintrin.h>

#include "convolution.h"
#include "convolve_blocked.h"

namespace tf1::model {
namespace {

struct Avx512 {
    using V = __m512d;
    static constexpr std::size_t lanes = 8;
    static V zero() { return _mm512_setzero_pd(); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static V broadcast(const double* p) { return _mm512_set1_pd(*p); }
    static V set1(double x) { return _mm512_set1_pd(x); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    // step[d-1] = w[l - d] in lanes l >= d (lanes l < d are never used):
    // w[0 .. 7] moved up by d lanes (zero-masked: GCC 12 warns of the
    // unmasked form's undefined pass-through).
    static void ragged_response(const double* w, V* step) {
        const V w07 = load(w);
        step[0] = _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 0), w07);
        step[1] = _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(5, 4, 3, 2, 1, 0, 0, 0), w07);
        step[2] = _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(4, 3, 2, 1, 0, 0, 0, 0), w07);
        step[3] = _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(3, 2, 1, 0, 0, 0, 0, 0), w07);
        step[4] = _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(2, 1, 0, 0, 0, 0, 0, 0), w07);
        step[5] = _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(1, 0, 0, 0, 0, 0, 0, 0), w07);
        step[6] = _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, 0), w07);
    }
    // band_agrees (band.h) in every lane, on the bits: the same bits, |x|
    // below infinity's, and not zero unless allowed.
    static bool lanes_agree(V below, V above, bool zero_allowed) {
        const __m512i b = _mm512_castpd_si512(below), a = _mm512_castpd_si512(above);
        const __m512i m = _mm512_and_si512(b, _mm512_set1_epi64(0x7fffffffffffffffLL));
        __mmask8 ok = _mm512_cmpeq_epi64_mask(b, a) & _mm512_cmplt_epu64_mask(m, _mm512_set1_epi64(0x7ff0000000000000LL));
        if (!zero_allowed) ok &= _mm512_cmpneq_epi64_mask(m, _mm512_setzero_si512());
        return ok == 0xff;
    }
    // Lanes l < d from keep, the others from take.
    static V keep_lanes_below(std::size_t d, V keep, V take) {
        return _mm512_mask_blend_pd(static_cast<__mmask8>(0xffu << d), keep, take);
    }
};

}  // namespace

void convolve_avx512(const Convolution& c, std::size_t first, std::size_t last) {
    convolve_blocked<Avx512, kAvx512Accumulators, Schedule::shared_response>(c, first, last);
}

}  // namespace tf1::model
