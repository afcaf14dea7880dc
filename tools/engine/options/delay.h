// The input delay of a fit: the model's input is the measured input D
// samples earlier.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "options/option_values.h"

namespace tf1::engine {

struct DelayChoice {
    bool automatic = false;    // search 0..max and keep the best
    std::size_t samples = 0;   // the delay when not automatic
    std::size_t max = 20;      // the largest delay searched
    bool max_given = false;    // max came from "auto:MAX"
};

constexpr std::size_t kDefaultDelayMax = 20;

// "N" (0 ... 2147483646), "auto" or "auto:MAX" (MAX 1 ... 2147483646).
DelayChoice read_delay_option(const OptionSpelling& spell, const std::string& name, const std::string& text);

// u shifted by `delay` samples: out[k] = u[k - delay], and 0 (the centred
// zero, where the data sat before the record) for the first `delay` samples.
std::vector<double> delayed_input(const std::vector<double>& u, std::size_t delay);

}  // namespace tf1::engine
