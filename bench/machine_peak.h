// This machine's peak for the convolutions' arithmetic, measured in the run
// that reports against it: independent chains of one multiplication then
// one addition (acc <- x * y + acc, as the kernels do it, no FMA), in
// registers, no memory traffic, with the widest vectors the processor runs.
#pragma once

namespace tf1::bench {

struct Peak {
    const char* vectors;  // "512-bit", "256-bit" or "128-bit"
    double terms_per_second;
};

Peak measure_peak(double seconds);

}  // namespace tf1::bench
