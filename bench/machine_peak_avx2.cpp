#include <immintrin.h>

#include "peak_chains.h"

namespace tf1::bench {
namespace {
struct Avx2 {
    using V = __m256d;
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
};
}  // namespace

double peak_chains_256() { return chains<Avx2>(); }

}  // namespace tf1::bench
