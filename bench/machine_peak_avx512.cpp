#include <immintrin.h>

#include "peak_chains.h"

namespace tf1::bench {
namespace {
struct Avx512 {
    using V = __m512d;
    static V set1(double x) { return _mm512_set1_pd(x); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
};
}  // namespace

double peak_chains_512() { return chains<Avx512>(); }

}  // namespace tf1::bench
