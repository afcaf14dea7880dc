// Records for the tests of long-record handling: a data set from two series,
// and a first-order lag's response to a random +-1 input.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "io/dataset.h"

namespace tf1::engine::test_records {

inline DataSet series(std::vector<double> u, std::vector<double> y) {
    DataSet d;
    d.file = "log.csv";
    d.u = std::move(u);
    d.y = std::move(y);
    return d;
}

// A random +-1 input switching every `hold` samples and the response of a
// first-order lag with `tau` samples to it, `delay` samples late.
inline DataSet first_order_log(std::size_t n, double tau, std::size_t hold, std::size_t delay = 0) {
    std::vector<double> u(n), y(n, 0.0);
    std::uint64_t state = 12345;
    double level = 1;
    for (std::size_t k = 0; k < n; ++k) {
        if (k % hold == 0) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            level = (state >> 63) ? 1.0 : -1.0;
        }
        u[k] = level;
    }
    const double a = std::exp(-1 / tau);
    for (std::size_t k = 1; k < n; ++k) y[k] = a * y[k - 1] + (k > delay ? (1 - a) * u[k - 1 - delay] : 0.0);
    return series(std::move(u), std::move(y));
}

}  // namespace tf1::engine::test_records
