// Reading a call's argument block: the counts, the parameter form, the
// coefficients and where the three series lie in the data block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../model/coefficients.h"

namespace tf1::module {

struct CallFrame {
    std::size_t n;  // at least 1: a call with nobs <= 0 returns before the frame is read
    model::Form form;
    model::Coefficients coefficients;
    const double* u;
    const double* y;
    double* w;
};

// The sample count, read once and first: a call with nobs <= 0 has nothing
// to compute and returns before it reads npar or params, which its caller
// may then leave null.  0 for nobs <= 0.
[[gnu::always_inline]] inline std::size_t read_sample_count(const std::int32_t* nobs) {
    const std::int32_t count = *nobs;
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Reads *npar and the two or three parameter values once each, before
// anything is written, for n >= 1 samples.  The offsets n and 2n are formed
// in pointer-width arithmetic: 2n or 3n in 32-bit int would overflow for
// large n.
[[gnu::always_inline]] inline CallFrame read_call_frame(std::size_t n, const std::int32_t* npar,
                                                        const double* params, double* data) {
    const bool two_parameter = *npar == 2;

    CallFrame f;
    if (two_parameter) {
        f.form = model::Form::two_parameter;
        f.coefficients = {params[0], 0.0, params[1]};
    } else {
        f.form = model::Form::three_parameter;
        f.coefficients = {params[0], params[1], params[2]};
    }
    f.n = n;
    f.u = data;
    f.y = data + n;
    f.w = data + 2 * n;
    return f;
}

}  // namespace tf1::module
