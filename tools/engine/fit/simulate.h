// Synthetic data sets, made through the plug-in itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fit/plugin.h"

namespace tf1::engine {

enum class InputSignal { prbs, step, white };

struct SimulationPlan {
    std::vector<double> params;  // b0,b1,a1 or b0,a1
    std::size_t n = 500;
    InputSignal input = InputSignal::prbs;
    double noise = 0;  // standard deviation of white Gaussian output noise
    std::uint64_t seed = 1;
    std::size_t delay = 0;  // the output answers the input this many samples later
};

// The input u, the noise-free model output plus noise as y.  The random
// numbers come from a fully specified generator, so a seed gives the same
// data on every platform.
void simulate(const Plugin& plugin, const SimulationPlan& plan, std::vector<double>& u, std::vector<double>& y);

std::string data_set_csv(const std::vector<double>& u, const std::vector<double>& y);

}  // namespace tf1::engine
