#include "fit/recursive_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/drift_in_fit.h"
#include "text/text_format.h"

#include "core/all_finite.h"
#include "core/ordered_runner.h"
#include "fit/initial_estimate.h"
#include "fit/pole_profile.h"
#include "fit/recursive_model.h"

namespace tf1::engine {
namespace {

double sum_of_squares(const std::vector<double>& r) {
    double s = 0;
    for (const double v : r) s += v * v;
    return s;
}

}  // namespace

namespace {

// The models of the first stage: the difference equation on the record,
// and with the operating point in the fit its step response and the
// projection (fit/drift_in_fit.h).
struct StageModels {
    StageModels(Form form, const DataSet& data, std::size_t delay)
        : plain(form, data.u, data.y),
          terms(linear_terms(data)),
          step(form, terms.level ? delayed_unit_step(data.u.size(), delay) : std::vector<double>{}, {}),
          levels(plain, step, terms.any() ? data.y : std::vector<double>{}, terms) {}
    StageModels(const StageModels&) = delete;
    StageModels& operator=(const StageModels&) = delete;
    OutputErrorModel& model() { return terms.any() ? static_cast<OutputErrorModel&>(levels) : plain; }

    RecursiveModel plain;
    LinearTerms terms;
    RecursiveModel step;
    DriftInFit levels;
};

// A second fit from the best pole of the profile: the equation-error
// start can sit in the basin of a local minimum.
// profile: the profile over the pole if it was made already.
void fit_from_profile(Form form, const DataSet& data, std::size_t delay, StageModels& models, RecursiveStage& stage,
                      const FitSettings& quiet, int threads, std::optional<std::optional<PoleProfile>> made = std::nullopt) {
    // Only where a grid point lies below the fit: otherwise the fit is
    // already at least as low as anything the profile saw.
    // With the record's levels solved at each pole, as the fit estimates them.
    const std::optional<PoleProfile> profile =
        made ? std::move(*made) : profile_over_pole(form, data.u, data.y, models.terms, delay, threads);
    if (profile) stage.profile_rss = profile->rss;
    if (profile && !(profile->rss >= sum_of_squares(stage.outcome.residual))) {
        FitOutcome other = fit_least_squares(models.model(), profile->params, quiet);
        const double mine = sum_of_squares(stage.outcome.residual), theirs = sum_of_squares(other.residual);
        // Lower by more than the tolerance of a converged fit: a different minimum.
        if (all_finite(other.params) && std::isfinite(theirs) && !(theirs >= mine * (1 - 1e-9))) {
            stage.start_how += "; the profile of the RSS over the pole (" + std::to_string(profile->points) +
                               " poles) found a lower minimum: started from its best pole, " +
                               g(-profile->params.back());
            stage.initial = profile->params;
            stage.outcome = std::move(other);
        }
    }
}

// Where the plug-in's fit starts, the input's level there, and the line
// that says so.
void finish_stage(StageModels& models, RecursiveStage& stage) {
    OutputErrorModel& model = models.model();
    // The plug-in starts at the recursion's estimate unless that went
    // somewhere worse or not finite (then where the recursion started).
    std::vector<double> r0(model.size());
    model.residual(stage.initial.data(), r0.data());
    const double at_start = sum_of_squares(r0), at_end = sum_of_squares(stage.outcome.residual);
    const bool usable = all_finite(stage.outcome.params) && std::isfinite(at_end) && !(at_end > at_start);
    stage.params = usable ? stage.outcome.params : stage.initial;
    stage.input_level.reset();
    if (models.terms.level) {
        const DriftInFit::Terms t = models.levels.coefficients_at(stage.params.data());
        if (t.used.level) stage.input_level = -t.coefficients.back();  // y = m + ... + c2 s: the level is -c2
    }
    // The report writes the start's parameters after this line.
    stage.how = "; fitted from it first on the difference equation (O(n) an evaluation): " +
                std::to_string(stage.outcome.iterations) + " iterations, " +
                std::string(status_word(stage.outcome.status)) +
                (usable ? ", then through the plug-in from that estimate" : ", no better: the plug-in's fit starts at the start") +
                "; the start was";
}

}  // namespace

RecursiveStage fit_on_difference_equation(Form form, const DataSet& data, const std::optional<std::vector<double>>& given,
                                          bool keep_unstable, const FitSettings& settings, std::size_t delay,
                                          bool profile, int profile_threads) {
    StageModels models(form, data, delay);
    models.levels.set_threads(profile_threads);
    RecursiveStage stage;
    FitSettings quiet = settings;
    quiet.progress = {};
    quiet.threads = std::max(quiet.threads, profile_threads);
    auto first_fit = [&] {
        if (given) {
            stage.initial = *given;
        } else {
            StartingPoint start = automatic_start(models.plain, data, keep_unstable, profile_threads);
            stage.initial = std::move(start.params);
            stage.start_how = std::move(start.how);
            stage.reflected_from = start.reflected_from;
        }
        stage.outcome = fit_least_squares(models.model(), stage.initial, quiet);
    };
    stage.automatic = !given;
    if (!given && profile && profile_threads > 1) {
        // The profile over the pole needs nothing of the first fit: made
        // beside it, the same profile.
        std::optional<PoleProfile> made;
        run_parts(2, 2, [&](std::size_t i) {
            if (i == 0) first_fit();
            else made = profile_over_pole(form, data.u, data.y, models.terms, delay, profile_threads);
        });
        fit_from_profile(form, data, delay, models, stage, quiet, profile_threads, std::move(made));
        stage.profiled = true;
    } else {
        first_fit();
        if (!given && profile) {
            fit_from_profile(form, data, delay, models, stage, quiet, profile_threads);
            stage.profiled = true;
        }
    }
    finish_stage(models, stage);
    return stage;
}

void add_profile(Form form, const DataSet& data, RecursiveStage& stage, const FitSettings& settings, std::size_t delay,
                 int profile_threads) {
    if (!stage.automatic || stage.profiled) return;
    StageModels models(form, data, delay);
    FitSettings quiet = settings;
    quiet.progress = {};
    fit_from_profile(form, data, delay, models, stage, quiet, profile_threads);
    stage.profiled = true;
    finish_stage(models, stage);
}

FitOutcome fit_through_plugin(OutputErrorModel& model, const RecursiveStage& stage, const FitSettings& settings) {
    FitSettings rest = settings;
    if (settings.max_iterations > 0)
        rest.max_iterations = std::max(1, settings.max_iterations - stage.outcome.iterations);
    FitOutcome out = fit_least_squares(model, stage.params, rest);
    if (out.status == FitStatus::max_iterations && settings.max_iterations > 0)
        out.message = "the iteration limit (" + std::to_string(settings.max_iterations) + ") was reached: " +
                      std::to_string(stage.outcome.iterations) + " on the difference equation, " +
                      std::to_string(out.iterations) + " through the plug-in";
    return out;
}

double recursive_rss(const RecursiveStage& stage) {
    const double rss = sum_of_squares(stage.outcome.residual);
    return std::isfinite(rss) ? rss : std::numeric_limits<double>::infinity();
}

}  // namespace tf1::engine
