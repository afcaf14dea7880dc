// The chains in 256-bit vectors (this file is compiled for AVX2).
#include "peak_chains.h"

namespace tf1::bench {

double peak_chains_256() { return chains<4>(); }

}  // namespace tf1::bench
