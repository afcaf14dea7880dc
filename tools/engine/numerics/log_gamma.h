// ln Γ(x) without the C library's global sign variable: std::lgamma writes
// `signgam`, a data race when fits run on several threads.
#pragma once

#include <math.h>

namespace tf1::engine {

inline double log_gamma(double x) {
    int sign = 0;
    return lgamma_r(x, &sign);
}

}  // namespace tf1::engine
