// Reading a call's argument block: the counts, the parameter form, the
// coefficients and where the three series lie in the data block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../model/coefficients.h"

namespace tf1::module {

struct CallFrame {
    std::size_t n;  // 0 when nobs <= 0: the call then writes nothing
    model::Form form;
    model::Coefficients coefficients;
    const double* u;
    const double* y;
    double* w;
};

// Reads *nobs, *npar and the two or three parameter values once each, before
// anything is written.  The offsets n and 2n are formed in pointer-width
// arithmetic: 2n or 3n in 32-bit int would overflow for large n.
[[gnu::always_inline]] inline CallFrame read_call_frame(const std::int32_t* nobs,
                                                        const std::int32_t* npar,
                                                        const double* params,
                                                        double* data) {
    const std::int32_t count = *nobs;
    const bool two_parameter = *npar == 2;

    CallFrame f;
    if (two_parameter) {
        f.form = model::Form::two_parameter;
        f.coefficients = {params[0], 0.0, params[1]};
    } else {
        f.form = model::Form::three_parameter;
        f.coefficients = {params[0], params[1], params[2]};
    }
    f.n = count > 0 ? static_cast<std::size_t>(count) : 0;
    f.u = data;
    f.y = data + f.n;
    f.w = data + 2 * f.n;
    return f;
}

}  // namespace tf1::module
