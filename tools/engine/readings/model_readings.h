// Everything read off a fitted model, once, in the data's units: pole, DC
// gain and time constant, the first-order-plus-dead-time equivalent and its
// PI settings, each number with classical and robust standard deviations.
// The reports only format these.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "readings/derived.h"
#include "readings/fopdt.h"
#include "readings/integrating.h"
#include "readings/loop_response.h"
#include "readings/pi_tuning.h"

namespace tf1::engine {

struct ModelReadings {
    DerivedQuantities derived;
    std::optional<FopdtEquivalent> fopdt;  // with a sample time
    std::optional<PiTuning> pi;            // with a sample time
    // With a sample time, where the pole's 95% interval holds 1 or the user
    // says so: the integrating process, whose PI settings are then `pi`
    // (and `fopdt` none, its tau meaningless).
    std::optional<IntegratingReading> integrating;
    // With a sample time: each rule's settings with the tuned loops'
    // responses, and the model's Bode plot, each with its band.
    std::optional<TuningResponses> tuning;
};

struct ReadingConditions {
    std::optional<double> sample_time;  // seconds; none: no continuous-time readings
    std::size_t delay = 0;              // input delay of the model, samples
    double t_quantile = 0;              // 95% factor per standard deviation
    // Added to the equivalent's dead time before the PI settings are read:
    // a decimated record's filter delays the input by this much (seconds).
    double dead_time_shift = 0;
    std::optional<double> tau_c;        // the PI settings' closed-loop time constant, if given
    // The controller's sample time: the data's Ts (a decimated record's is
    // sample_time / K); none: sample_time.
    std::optional<double> control_sample_time;
    bool robust_advised = false;        // the report advises the robust standard deviations
    Form form = Form::three_parameter;
    // Other delays the data cannot reject, each with the dead time its fit
    // reads (seconds, shift included): theta's intervals are widened to them.
    std::vector<std::pair<std::size_t, double>> plausible_dead_times;
    bool integrating = false;  // --integrating: read the model as an integrator whatever its pole
    PiRuleChoice pi_rule;      // the rule whose settings are `pi` (--pi-rule), lambda's lambda
    std::size_t samples = 0;   // the record's length as fitted (integrator_pole_why)
    // Other delays the data cannot reject whose fits read as an integrator
    // behind a dead time, each with its slope and dead time: the integrating
    // reading's intervals are widened to them.
    std::vector<PlausibleIntegrator> plausible_integrators;
};

ModelReadings read_model(Form form, const std::vector<double>& params, const Covariances& covariances,
                         const ReadingConditions& conditions);

}  // namespace tf1::engine
