/*
 * Makes a synthetic record by driving the plug-in's model with a generated input and adding
 * Gaussian noise to its output. One generator, seeded from the plan, supplies a white input first
 * and the noise after it, so the order of draws is part of what a seed reproduces. The memory
 * limit is checked before anything is allocated, and the output is checked for non-finite samples
 * both before and after the noise. The cost estimate stands apart: it times a short probe and
 * touches none of that state.
 */
#include "fit/simulate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include "core/errors.h"
#include "options/delay.h"
#include "fit/model_evaluator.h"
#include "core/numbers.h"

namespace tf1::engine {
namespace {

// Uniform in (0, 1) from the top 53 bits of a 64-bit draw.
double uniform(std::mt19937_64& rng) { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1p-53; }

// Box-Muller, written out so that it is the same everywhere.
double gaussian(std::mt19937_64& rng) {
    // Uniform draws are never 0, so the logarithm stays finite; the smallest, 2^-54, bounds r at
    // about 8.65. Each value takes two draws, in separate statements so that their order is fixed.
    const double r = std::sqrt(-2 * std::log(uniform(rng)));
    return r * std::cos(2 * std::numbers::pi * uniform(rng));
}

std::vector<double> make_input(const SimulationPlan& plan, std::mt19937_64& rng) {
    std::vector<double> u(plan.n);
    switch (plan.input) {
        // The start state lies in 1..2047 because a register at 0 would stay there. Seeds 1 and
        // 2048 both start at 2 and give the same input.
        case InputSignal::prbs: {
            // 11-bit maximal-length shift register (x^11 + x^9 + 1), levels +-1.
            std::uint32_t state = static_cast<std::uint32_t>(plan.seed % 2047) + 1;
            for (double& v : u) {
                const std::uint32_t bit = ((state >> 10) ^ (state >> 8)) & 1u;
                state = ((state << 1) | bit) & 0x7ffu;
                v = (state & 1u) ? 1.0 : -1.0;
            }
            break;
        }
        case InputSignal::step:
            // Integer division: n = 500 steps at sample 50, and n below 10 is 1 throughout.
            for (std::size_t k = 0; k < plan.n; ++k) u[k] = k >= plan.n / 10 ? 1.0 : 0.0;
            break;
        case InputSignal::white:
            for (double& v : u) v = gaussian(rng);
            break;
    }
    return u;
}

// A data set with inf or NaN samples is of no use to anyone: say which value
// makes the output leave the range of a double, and where.
void refuse_non_finite(const std::vector<double>& y, const SimulationPlan& plan, bool with_noise) {
    const auto bad = std::find_if(y.begin(), y.end(), [](double v) { return !std::isfinite(v); });
    if (bad == y.end()) return;
    const std::string where = "the output leaves the range of a double at sample " +
                              std::to_string(bad - y.begin()) + " of " + std::to_string(y.size());
    const double a1 = plan.params.back();
    if (with_noise) throw UsageError("--noise " + format_double(plan.noise) + " is too large: " + where);
    if (std::abs(a1) > 1)
        throw UsageError("--params: a1 = " + format_double(a1) + " makes the model diverge (|a1| > 1, the output grows as " +
                         format_double(std::abs(a1)) + "^k): " + where + "; use |a1| <= 1 or fewer samples (--n)");
    throw UsageError("--params: b0 and b1 are too large for this input: " + where);
}

}  // namespace

void check_simulation_memory(const SimulationPlan& plan) {
    // Multiplied as doubles, since a huge n would wrap in 64 bits and pass the check.
    const double needed = static_cast<double>(plan.n) * static_cast<double>(kSimulationBytesPerSample);
    if (needed <= static_cast<double>(plan.memory.value())) return;
    throw UsageError("--n " + std::to_string(plan.n) + ": the simulation and its table need " +
                     beyond_limit_text(needed >= 0x1p63 ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(needed),
                                       plan.memory));
}

double simulation_seconds(const Plugin& plugin, const SimulationPlan& plan) {
    constexpr std::size_t kQuick = 65536, kProbe = 16384;
    if (plan.n < kQuick) return 0;
    const Form form = plan.params.size() == 2 ? Form::two_parameter : Form::three_parameter;
    const std::vector<double> u(kProbe, 1.0);
    ModelEvaluator probe(plugin, form, u, {});
    const auto start = std::chrono::steady_clock::now();
    probe.simulate(plan.params.data());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For n = 163840 the ratio is 10, so the probe's time counts 100 times.
    const double ratio = static_cast<double>(plan.n) / static_cast<double>(kProbe);
    return seconds * ratio * ratio;
}

void simulate(const Plugin& plugin, const SimulationPlan& plan, std::vector<double>& u, std::vector<double>& y) {
    check_simulation_memory(plan);
    std::mt19937_64 rng(plan.seed);
    u = make_input(plan, rng);
    const Form form = plan.params.size() == 2 ? Form::two_parameter : Form::three_parameter;
    // The caller's u stays undelayed; only the model sees the shifted copy.
    const std::vector<double> input = delayed_input(u, plan.delay);
    ModelEvaluator model(plugin, form, input, {});
    y = model.simulate(plan.params.data());
    // Checked before the noise is added, so a failure in the later check can be blamed on the
    // noise alone.
    refuse_non_finite(y, plan, false);
    if (plan.noise > 0)
        for (double& v : y) v += plan.noise * gaussian(rng);
    refuse_non_finite(y, plan, true);
}

// y must have at least as many samples as u; empty series give just the header.
std::string data_set_csv(const std::vector<double>& u, const std::vector<double>& y) {
    std::string out = "u,y\n";
    for (std::size_t k = 0; k < u.size(); ++k) out += format_double(u[k]) + "," + format_double(y[k]) + "\n";
    return out;
}

}  // namespace tf1::engine
