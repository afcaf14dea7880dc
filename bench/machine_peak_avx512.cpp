// The chains in 512-bit vectors (this file is compiled for AVX-512).
#include "peak_chains.h"

namespace tf1::bench {

double peak_chains_512() { return chains<8>(); }

}  // namespace tf1::bench
