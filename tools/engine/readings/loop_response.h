// What the tuned loops do, and how sure that is: for each rule's PI
// setting, the closed-loop responses of the fitted model with the PI at the
// controller's Ts to a unit setpoint step and to a unit load step at the
// process input (an exact sampled simulation: the model held and sampled at
// Ts, the PI in velocity form, the loop at rest before the step); and the
// model's frequency response (Bode).  Each comes with a 95% band: the same
// response of each of kDraws models drawn from the normal distribution of
// the parameters with the covariance the report advises (a fixed seed, and
// every step of the draws made of +, -, *, /, sqrt: the same bits on every
// platform), pointwise between the draws' 2.5% and 97.5% points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/form.h"
#include "core/pi_rule.h"
#include "readings/derived.h"
#include "readings/loop_check.h"
#include "readings/pi_tuning.h"

namespace tf1::engine {

inline constexpr std::size_t kDraws = 200;
inline constexpr std::uint64_t kDrawSeed = 0x7466315f62616e64;  // fixed: every build draws the same models
// At most this many points of a response or of the Bode plot are kept.
inline constexpr std::size_t kResponsePoints = 400, kBodePoints = 160;
// The draws' loops are tested for stability (Schur-Cohn) up to this degree.
inline constexpr int kDrawCheckDegree = 400;

struct Band {
    std::vector<double> value, lower, upper;  // the fitted model's, and the draws' 2.5% and 97.5% points
};

struct LoopResponse {
    std::vector<double> time;  // seconds from the step
    Band output;               // y, per unit step
    std::vector<double> input;  // the controller's output u of the fitted model's loop
};

struct RuleResponse {
    PiRule rule = PiRule::simc;
    std::string name;  // as the reports print the rule
    PiTuning tuning;   // the settings (or why none), checked
    std::optional<LoopResponse> setpoint, load;  // with settings that passed
    // Of the drawn models, how many make a stable loop with these settings
    // (none: not counted, stable_draws_reason says why).
    std::optional<std::size_t> stable_draws;
    std::string stable_draws_reason;
};

struct BodeBand {
    std::vector<double> frequency;  // rad/s, up to the Nyquist frequency pi/Ts
    Band magnitude, phase;          // |G| (units of y per unit of u), degrees (unwrapped)
};

struct TuningResponses {
    std::vector<RuleResponse> rules;  // SIMC, lambda, AMIGO (the integrating process: its own rule)
    std::optional<BodeBand> bode;
    std::string bode_reason;
    double load_step = 0;   // the load step's size, units of u
    std::string load_step_how;
    std::size_t draws = 0;  // the models drawn (0: no covariance; bands then the fitted model's alone)
    std::string band_how;   // how the bands were made, for the reports
    std::string reason;     // why there are no responses, when there are none
};

// The parameters drawn from N(params, covariance), in (b0, b1, a1).
std::vector<Coefficients> coefficient_draws(Form form, const std::vector<double>& params,
                                            const std::vector<double>& covariance, const std::vector<int>& exponents,
                                            std::size_t count, std::uint64_t seed);

// y and u of the loop of `plant` with the PI (velocity form) at ts over n
// samples from rest: a unit setpoint step (load 0) or a step of `load` at
// the process input, both from sample 0.
void simulate_loop(const SampledLag& plant, double kc, double ti, double ts, double load, std::size_t n,
                   std::vector<double>& y, std::vector<double>& u);

// How a plant is made from a parameter draw: at the data's Ts directly
// (the fitted model with its delay, D >= 1), or through the first-order-plus-
// dead-time equivalent resampled at the controller's Ts (a decimated record).
struct PlantMaker {
    double data_ts = 0, control_ts = 0, dead_time_shift = 0;
    std::size_t delay = 0;  // D, samples of the data
    bool resample = false;
    std::optional<SampledLag> operator()(const Coefficients& c) const;
};

// The responses of each rule's setting and the Bode plot of the model at
// the data's Ts.  load: the size of the load step, in units of u: 1/K, which
// moves y by 1 in the open loop (an integrator: 1/(b0 + b1), which ramps y
// by 1 a sample), so that the load response is in units of y as the
// setpoint response is, at any scale of the data.
TuningResponses tuning_responses(std::vector<RuleResponse> rules, const Coefficients& fitted,
                                 const std::vector<Coefficients>& draws, const PlantMaker& make_plant,
                                 std::optional<SampledLag> nominal, double load);

BodeBand bode_band(const Coefficients& fitted, const std::vector<Coefficients>& draws, std::size_t delay, double ts);

}  // namespace tf1::engine
