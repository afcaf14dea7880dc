// Synthetic data sets, made through the plug-in itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fit/plugin.h"
#include "io/memory_limit.h"

namespace tf1::engine {

enum class InputSignal { prbs, step, white };

struct SimulationPlan {
    std::vector<double> params;  // b0,b1,a1 or b0,a1
    std::size_t n = 500;
    InputSignal input = InputSignal::prbs;
    double noise = 0;  // standard deviation of white Gaussian output noise
    std::uint64_t seed = 1;
    std::size_t delay = 0;  // the output answers the input this many samples later
    MemoryLimit memory;     // what the simulation and its table may take
};

// Memory per sample of a simulation with its CSV table, measured (peak
// resident size at n = 2 10^5 and 4 10^5: 95 bytes a sample).
inline constexpr std::uint64_t kSimulationBytesPerSample = 128;

// UsageError (naming --n) when plan.n samples would need more than the
// plan's memory limit.
void check_simulation_memory(const SimulationPlan& plan);

// The seconds the plug-in will take to simulate plan.n samples: one call
// timed on a probe of at most 16384 samples, scaled by n^2 (the direct
// convolution); 0 below 65536 samples, where it is quick.
double simulation_seconds(const Plugin& plugin, const SimulationPlan& plan);

// The input u, the noise-free model output plus noise as y.  The random
// numbers come from a fully specified generator, so a seed gives the same
// data on every platform.
void simulate(const Plugin& plugin, const SimulationPlan& plan, std::vector<double>& u, std::vector<double>& y);

std::string data_set_csv(const std::vector<double>& u, const std::vector<double>& y);

}  // namespace tf1::engine
