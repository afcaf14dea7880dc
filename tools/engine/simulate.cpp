/*
 * Makes a test data set: an input signal, the plugin's model response to it and optional Gaussian
 * noise on the output, which data_set_csv turns into text. One generator seeded from the plan
 * feeds first a white input, then the noise, so the order of the draws is part of what makes a
 * data set repeatable.
 */
#include "simulate.h"

#include <cmath>
#include <numbers>
#include <random>

#include "delay.h"
#include "model_evaluator.h"
#include "numbers.h"

namespace tf1::engine {
namespace {

// Uniform in (0, 1) from the top 53 bits of a 64-bit draw.
double uniform(std::mt19937_64& rng) { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1p-53; }

// Box-Muller, written out so that it is the same everywhere.
double gaussian(std::mt19937_64& rng) {
    // The draw is never 0, so the logarithm is finite. Taking the two draws in separate statements
    // fixes their order.
    const double r = std::sqrt(-2 * std::log(uniform(rng)));
    return r * std::cos(2 * std::numbers::pi * uniform(rng));
}

std::vector<double> make_input(const SimulationPlan& plan, std::mt19937_64& rng) {
    std::vector<double> u(plan.n);
    switch (plan.input) {
        case InputSignal::prbs: {
            // 11-bit maximal-length shift register (x^11 + x^9 + 1), levels +-1.
            std::uint32_t state = static_cast<std::uint32_t>(plan.seed % 2047) + 1;
            // The start state lies in 1 to 2047; from 0 the register would never leave 0.
            for (double& v : u) {
                const std::uint32_t bit = ((state >> 10) ^ (state >> 8)) & 1u;
                state = ((state << 1) | bit) & 0x7ffu;
                v = (state & 1u) ? 1.0 : -1.0;
            }
            break;
        }
        case InputSignal::step:
            // Integer division: n = 25 gives 2 zeros, then ones.
            for (std::size_t k = 0; k < plan.n; ++k) u[k] = k >= plan.n / 10 ? 1.0 : 0.0;
            break;
        case InputSignal::white:
            for (double& v : u) v = gaussian(rng);
            break;
    }
    return u;
}

}  // namespace

void simulate(const Plugin& plugin, const SimulationPlan& plan, std::vector<double>& u, std::vector<double>& y) {
    std::mt19937_64 rng(plan.seed);
    u = make_input(plan, rng);
    const Form form = plan.params.size() == 2 ? Form::two_parameter : Form::three_parameter;
    // The caller's u stays undelayed; only the model sees the shift.
    const std::vector<double> input = delayed_input(u, plan.delay);
    ModelEvaluator model(plugin, form, input, {});
    y = model.simulate(plan.params.data());
    if (plan.noise > 0)
        for (double& v : y) v += plan.noise * gaussian(rng);
}

std::string data_set_csv(const std::vector<double>& u, const std::vector<double>& y) {
    std::string out = "u,y\n";
    for (std::size_t k = 0; k < u.size(); ++k) out += format_double(u[k]) + "," + format_double(y[k]) + "\n";
    return out;
}

}  // namespace tf1::engine
