#include "fit/fit_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "core/ordered_runner.h"
#include "fit/delay_choice.h"
#include "numerics/dense.h"
#include "options/sample_time.h"
#include "fit/fit_cost.h"
#include "fit/fit_memory.h"
#include "fit/phase_progress.h"
#include "fit/recursive_fit.h"
#include "fit/scaled_problem.h"
#include "io/csv_table.h"
#include "options/delay.h"
#include "platform/environment.h"
#include "readings/integrating.h"
#include "text/text_format.h"
#include "statistics/correlation_series.h"

namespace tf1::engine {
namespace {

// Passes each iteration of one fit to `events`, timed from its start.
std::function<void(int, double, int)> progress_of_fit(const FitEvents& events) {
    if (!events.progress) return {};
    const auto start = std::chrono::steady_clock::now();
    return [&events, start](int iteration, double rss, int evaluations) {
        FitProgress p;
        p.phase = "fit";
        p.iteration = iteration;
        p.rss = rss;
        p.evaluations = evaluations;
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        events.progress(p);
    };
}

void warn(FitReport& report, const FitEvents& events, WarningKind kind, std::string message) {
    FitWarning w{kind, std::move(message)};
    if (events.warning) events.warning(w);
    report.warnings.push_back(std::move(w));
}

// Applies --decimate to the record: chooses K (auto), filters and thins.
void decimate_record(FitReport& report, const FitOptions& options) {
    if (!options.decimate_auto && options.decimate == 1) return;
    Decimation d = options.decimate_auto ? choose_decimation(report.data, options.form) : Decimation{};
    const int factor = options.decimate_auto ? d.factor : options.decimate;
    const std::size_t minimum = kDrivenPerParameter * static_cast<std::size_t>(parameter_count(options.form));
    report.data = decimate(std::move(report.data), factor, minimum, d);
    if (report.sample_time) {
        report.dead_time_shift = d.dead_time_shift_samples * *report.sample_time;
        report.sample_time = *report.sample_time * factor;
    } else {
        report.dead_time_shift = d.dead_time_shift_samples / factor;
    }
    report.decimation = d;
}

// Every value of y that is there (a missing one is NaN) the same.
bool constant(const std::vector<double>& v) {
    const auto first = std::find_if(v.begin(), v.end(), [](double x) { return !std::isnan(x); });
    return first != v.end() && std::all_of(first, v.end(), [&](double x) { return std::isnan(x) || x == *first; });
}

// What the data can support, said in the status: a constant output
// determines no dynamics; an unstable best fit is not a converged stable one.
void judge_status(FitReport& report, ScaledRecord& problem, const RecursiveStage& stage, const FitOptions& options,
                  const FitSettings& settings) {
    FitOutcome& o = report.outcome;
    if (!o.converged) return;
    if (constant(report.data.y)) {
        o.converged = false;
        o.status = FitStatus::rank_deficient;
        o.message = "y is constant (every sample " + g(*std::find_if(report.data.y.begin(), report.data.y.end(), [](double x) { return !std::isnan(x); })) +
                    " as fitted): nothing responds to the input, so the data determine no dynamics";
        return;
    }
    const double a1 = o.params.back();
    // An integrator's pole sits at 1 within its noise: either side is the
    // fit, whether the user says so or the pole's 95% interval holds 1.
    const bool integrator = (options.integrating && std::abs(a1 + 1) < 0.5) ||
                            (!report.stats.stderrs.empty() &&
                             pole_within_noise_of_one(a1, report.stats.stderrs.back(), report.stats.t_quantile,
                                                      report.data.u.size()));
    if (!options.keep_unstable_start && !integrator && std::abs(a1) >= 1) {
        o.converged = false;
        o.status = FitStatus::unstable;
        o.message = "the fit's pole " + g(-a1) + " is outside the unit circle (--unstable allow to accept it)";
        return;
    }
    if (!stage.reflected_from || options.init || options.integrating) return;
    // The default reflected the start's unstable pole: the fit that keeps it.
    FitSettings quiet = settings;
    quiet.progress = {};
    const RecursiveStage kept =
        fit_on_difference_equation(options.form, problem.data(), std::nullopt, true, quiet, report.delay);
    const double kept_a1 = kept.outcome.params.back(), ratio = recursive_rss(kept) / recursive_rss(stage);
    if (!(std::abs(kept_a1) >= 1) || !(ratio < 1 - 1e-9) || !std::isfinite(kept_a1)) return;
    // The same integrator on the other side of 1, within the pole's noise.
    if (integrator && pole_within_noise_of_one(kept_a1, report.stats.stderrs.back(), report.stats.t_quantile,
                                               report.data.u.size()))
        return;
    report.unstable_alternative = UnstableAlternative{problem.params_out(kept.outcome.params), ratio, ratio * report.stats.rss};
    o.converged = false;
    o.status = FitStatus::unstable;
    o.message = "the best fit is unstable: with the start's pole kept (--unstable allow), the fit reaches pole " +
                g(-kept_a1) + " with " + g(ratio) + " times this stable fit's RSS";
}

// One candidate fit: its report in the data's units, and the scaled problem
// it was fitted on (which applies the estimate to validation data).
struct Candidate {
    FitReport report;
    std::unique_ptr<ScaledProblem> problem;
};

// One fit with the input `delay` samples later.
// screened: the first stage at this delay as the delay screen made it, if
// it kept it (the same as the one made here).
Candidate fit_at_delay(const Plugin& plugin, FitReport report, const FitOptions& options, std::size_t delay,
                       const FitEvents& events, std::optional<RecursiveStage> screened = std::nullopt) {
    report.form = options.form;
    report.delay = delay;
    report.tau_c = options.tau_c;
    report.integrating = options.integrating;
    report.pi_rule = options.pi_rule;
    auto problem = std::make_unique<ScaledProblem>(plugin, options.form, report.data, delay);
    const int threads = screen_threads(options, report.data.u.size(), kScreenThreads);
    problem->use_threads(threads);
    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    settings.threads = threads;
    // The start and a first fit on the difference equation, O(n) an
    // evaluation; the plug-in's fit starts where that one stopped.
    const std::optional<std::vector<double>> given =
        options.init ? std::optional(problem->params_in(*options.init)) : std::nullopt;
    const PhaseProgress start_phase(events, "start");
    const RecursiveStage stage =
        screened ? std::move(*screened)
                 : fit_on_difference_equation(options.form, problem->data(), given,
                                              options.keep_unstable_start || options.integrating, settings, delay,
                                              true, threads);
    start_phase.step(stage.outcome.iterations);
    report.start_how = (options.init ? std::string("given (--init)") : stage.start_how) + stage.how;
    report.initial = options.init ? *options.init : problem->params_out(stage.initial);
    if (stage.reflected_from)
        report.warnings.push_back({WarningKind::reflected_pole,
                                   report.data.file + ": the automatic start's unstable pole a1 = " +
                                       g(*stage.reflected_from) + " was reflected inside the unit circle to a1 = " +
                                       g(report.initial.back()) + " (--unstable allow keeps it)"});

    settings.progress = problem->progress_out(progress_of_fit(events));
    FitInDataUnits fitted = problem->fit(stage, settings, report.reasons);
    report.outcome = std::move(fitted.outcome);
    report.stats = std::move(fitted.stats);
    report.robust = std::move(fitted.robust);
    report.covariances_in_fit_units = Covariances(std::move(fitted.covariance_in_fit_units),
                                                  std::move(fitted.robust_in_fit_units), std::move(fitted.exponents));
    report.terms = std::move(fitted.terms);
    report.model_output = std::move(fitted.model_output);
    judge_status(report, *problem, stage, options, settings);
    return {std::move(report), std::move(problem)};
}

// The chosen delay's fit, the candidates screened by output error on the
// difference equation (delay_choice.h), the chosen one fitted through the
// plug-in.
Candidate fit_searching_delay(const Plugin& plugin, const FitReport& record, const FitOptions& options,
                              const FitEvents& events) {
    const std::size_t usable = largest_usable_delay(options.form, record.data.u.size());
    std::size_t wanted = delay_search_max(options.delay, record.decimation);
    const std::size_t limit = delay_extension_limit(options.delay, std::min(wanted, usable), record.data.u.size(), usable);
    // Without MAX, the range reaches twice the lag where the input's
    // influence shows most, so that a long dead time is inside it.
    if (!options.delay.max_given)
        wanted = std::max(wanted, std::min(limit, 2 * input_influence_lag(record.data.u, record.data.y, limit) + 2));
    const std::size_t first = std::min(wanted, usable);
    DelayScreen screen = screen_delays(record.data, options, first, events, std::max(limit, first));
    screen.search.max_limited = screen.search.max < wanted;
    Candidate best = fit_at_delay(plugin, record, options, screen.chosen, events, std::move(screen.stage));
    best.report.delay_search = std::move(screen.search);
    return best;
}

// The estimate applied to the --validate file, at the coarse sample time
// of a decimated fit.
Validation validation_of(const ScaledProblem& problem, const FitReport& report, const FitOptions& options,
                         NumberReasons& reasons) {
    DataSet other = [&] {
        try {
            return load_data_set(*options.validate, options.columns, options.centering, options.initial_samples);
        } catch (const InputError& e) {
            throw InputError(e.what(), *options.validate);
        }
    }();
    note_validation_sample_time(other, report.data);
    if (report.decimation) {
        Decimation same;
        other = decimate(std::move(other), report.decimation->factor, 1, same);
    }
    AppliedEstimate a = problem.apply(other);
    Validation v;
    v.file = other.file;
    v.n = other.u.size();
    v.fit_percent = a.fit_percent;
    v.rms = a.rms;
    // The validation record is taken in the fitted record's units: one of
    // another magnitude may leave them for beyond or below doubles.
    const bool residuals_finite = std::all_of(a.residual.begin(), a.residual.end(),
                                              [](double e) { return std::isfinite(e) || std::isnan(e); }) &&
                                  std::all_of(a.model_output.begin(), a.model_output.end(),
                                              [](double x) { return std::isfinite(x); });
    const std::string units = " the range of doubles in the fitted record's units (a record of another magnitude)";
    if (!std::isfinite(v.fit_percent))
        reasons.emplace("validation.fit_percent",
                        a.rss_finite ? constant(other.y) ? "undefined (y of the validation data is constant)"
                                                         : "undefined (the validation data's variation is below" + units + ")"
                        : residuals_finite ? "not finite (the validation data's sum of squares is beyond" + units + ")"
                                           : "not finite (the model output is not finite there)");
    v.model_output = std::move(a.model_output);
    v.residual = std::move(a.residual);
    v.data = std::move(other);
    return v;
}

void read_operating_point(FitReport& r) {
    read_levels(r.data, r.terms, r.stats.t_quantile, r.operating_point, r.drift);
}

// The other plausible delays whose screened fits have a pole near 1, as
// integrators in the data's units (the screen's b0 and b1 are scaled, alike
// for every delay).
std::vector<PlausibleIntegrator> plausible_integrators(const FitReport& r) {
    std::vector<PlausibleIntegrator> out;
    std::optional<ScaledRecord> scale;
    const double ts = *r.sample_time;
    for (const std::size_t d : r.delay_search->plausible) {
        if (d == r.delay || d >= r.delay_search->fitted.size()) continue;
        const DelayCandidate& c = r.delay_search->fitted[d];
        if (!c.converged || c.params.size() != r.outcome.params.size() || !(-c.params.back() > 0) ||
            !(-c.params.back() < 1.5))
            continue;
        if (!scale) scale.emplace(r.form, r.data, r.delay);
        const Coefficients k = coefficients_of(r.form, scale->params_out(c.params));
        const double sum = k.b0 + k.b1;
        // A coefficient against the slope's sign (the split of b0 + b1 is
        // loose on a step) reads as 0: the end of the delay's range.
        const double fraction = std::clamp(k.b1 / sum, 0.0, 1.0);
        const double theta = (static_cast<double>(d) - 1) * ts + ts * fraction + r.dead_time_shift;
        if (std::isfinite(sum / ts) && std::isfinite(theta)) out.push_back({d, sum / ts, std::max(theta, 0.0)});
    }
    return out;
}

// What is read off the estimate and said of it, once, in the data's units.
// From this many samples the readings and the two correlation series are made side by side.
constexpr std::size_t kThreadedReadingSamples = 50000;

void read_off(const Plugin& plugin, FitReport& r) {
    const FitStatistics& s = r.stats;
    const std::vector<double>& x = r.outcome.params;
    for (std::size_t i = 0; i < s.stderrs.size(); ++i) {
        const double h = s.t_quantile * s.stderrs[i];
        r.intervals.push_back({x[i] - h, x[i] + h});
        r.relative_stderrs.push_back(x[i] != 0 ? 100 * std::abs(s.stderrs[i] / x[i]) : std::nan(""));
    }
    for (std::size_t i = 0; i < r.robust.stderrs.size(); ++i)
        r.robust_ratios.push_back(s.stderrs.empty() ? std::nan("") : r.robust.stderrs[i] / s.stderrs[i]);
    r.stderr_advice = stderr_advice(s);
    read_operating_point(r);
    ReadingConditions at;
    at.sample_time = r.sample_time;
    at.delay = r.delay;
    at.t_quantile = s.t_quantile;
    at.dead_time_shift = r.dead_time_shift;
    at.tau_c = r.tau_c;
    at.integrating = r.integrating;
    at.pi_rule = r.pi_rule;
    at.samples = r.data.u.size();
    if (r.sample_time && r.decimation) at.control_sample_time = *r.sample_time / r.decimation->factor;
    at.form = r.form;
    at.robust_advised = r.stderr_advice.robust;
    if (r.sample_time && r.delay_search)
        for (const std::size_t d : r.delay_search->plausible) {
            if (d == r.delay || d >= r.delay_search->fitted.size()) continue;
            const DelayCandidate& c = r.delay_search->fitted[d];
            if (!c.converged || c.params.size() != x.size()) continue;
            const Coefficients k = coefficients_of(r.form, c.params);
            if (!(-k.a1 > 0 && -k.a1 < 1) || !std::isfinite(k.b0 + k.b1) || k.b0 + k.b1 == 0) continue;
            const double theta = r.form == Form::two_parameter
                                     ? dead_time_range(r.form, *r.sample_time, d, r.dead_time_shift)[0]
                                     : std::max(0.0, dead_time(k, *r.sample_time, d) + r.dead_time_shift);
            if (std::isfinite(theta)) at.plausible_dead_times.emplace_back(d, theta);
        }
    if (r.sample_time && r.delay_search) at.plausible_integrators = plausible_integrators(r);
    const Covariances& c = r.covariances_in_fit_units;
    const std::vector<double>& e = r.outcome.residual;
    const int auto_last = s.autocorrelation.lags, cross_last = s.cross_correlation.lags - 1;
    // Three parts, each writing its own fields: on threads for a long record
    // (the same numbers as one after the other).
    const int threads = r.data.u.size() >= kThreadedReadingSamples ? static_cast<int>(std::min(3u, platform::processor_count())) : 1;
    run_parts(3, threads, [&](std::size_t part) {
        if (part == 0) {
            r.readings = read_model(r.form, x, c, at);
            r.step = step_response(plugin, r.form, x, c.classical, s.t_quantile, step_response_length(x), c.exponents);
        }
        // With gaps the correlations are not drawn, as the tests are not computed.
        if (part == 1 && auto_last >= 1 && r.data.missing_y == 0) r.autocorrelations = correlation_series(e, e, 1, auto_last);
        // As the independence test weighed them: both series prewhitened,
        // the input as the model saw it.
        if (part == 2 && cross_last >= 0 && r.data.missing_y == 0) {
            const std::vector<double>& phi = s.cross_correlation.prewhitening;
            r.cross_correlations = correlation_series(prewhitened(e, phi), prewhitened(delayed_input(r.data.u, r.delay), phi),
                                                      0, cross_last);
        }
    });
    if (!r.decimation || r.decimation->factor == 1) r.oversampling = oversampling_hint(r.form, x, r.delay, r.data.u.size());
}

// The one decision on what may be believed (Withholding).
Withholding decide_withholding(const FitReport& r) {
    const FitOutcome& o = r.outcome;
    const bool judged = o.status == FitStatus::unstable || o.status == FitStatus::local_minimum ||
                        o.status == FitStatus::rank_deficient;
    if (!o.converged)
        return {true, std::string(judged ? "not a result the data support (" : "the fit did not converge (") +
                          status_word(o.status) + ": " + o.message + ")"};
    if (r.stats.stderrs.empty())
        return {true, "no covariance at the estimate (" +
                          (o.covariance_problem.empty() ? std::string("not computed") : o.covariance_problem) + ")"};
    return {};
}

std::string p_value_words(double p) { return p > 0 ? "p = " + formatted("%.3g", p) : std::string("p < 1e-300"); }

// The grid step of y when its values sit on one (an A/D converter's
// quantum), else nullopt: few distinct values, each difference between
// neighbours a whole multiple of the smallest.
// Whether y holds more than `most` distinct values other than NaN (== as
// the sort below has it: +0.0 and -0.0 are one), stopping as soon as it
// does: an open-addressed table of their bits, at most half full.
bool more_distinct_than(const std::vector<double>& y, std::size_t most) {
    std::size_t size = 2;
    while (size < 2 * (most + 1)) size *= 2;
    // A NaN's bits never stand for a value here: the empty slot.
    constexpr std::uint64_t kEmpty = 0x7ff8000000000001ULL;
    std::vector<std::uint64_t> table(size, kEmpty);
    std::size_t count = 0;
    for (const double x : y) {
        if (std::isnan(x)) continue;
        const double v = x == 0 ? 0.0 : x;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        std::size_t at = static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 20) & (size - 1);
        while (table[at] != kEmpty && table[at] != bits) at = (at + 1) & (size - 1);
        if (table[at] == bits) continue;
        table[at] = bits;
        if (++count > most) return true;
    }
    return false;
}

std::optional<double> quantisation_step(const std::vector<double>& y) {
    // More distinct values than a quarter of the samples is no grid: told
    // before sorting a long record (equal values as == has them, +0.0 and
    // -0.0 as one).
    if (more_distinct_than(y, y.size() / 4)) return std::nullopt;
    std::vector<double> v;  // the values that are there
    for (const double x : y)
        if (!std::isnan(x)) v.push_back(x);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    if (v.size() < 2 || v.size() > y.size() / 4) return std::nullopt;
    double q = INFINITY;
    for (std::size_t i = 1; i < v.size(); ++i) q = std::min(q, v[i] - v[i - 1]);
    if (!(q > 0) || !std::isfinite(q)) return std::nullopt;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double m = (v[i] - v[i - 1]) / q;
        if (std::abs(m - std::round(m)) > 1e-6 * std::max(1.0, m)) return std::nullopt;
    }
    return q;
}

std::vector<std::string> caveats_of(const FitReport& r) {
    std::vector<std::string> out;
    const FitStatistics& s = r.stats;
    if (s.cross_correlation.pass == false)
        out.push_back("the independence test failed (" + p_value_words(*s.cross_correlation.p_value) +
                      "): the model misses dynamics (a second lag, a wrong delay, feedback), so K, tau, theta and the "
                      "PI settings may be biased, and no standard deviations allow for that (robust ones do not mend "
                      "it); try --delay auto, or treat the equivalent as a rough guide");
    // A model that misses dynamics correlates later inputs with the residuals
    // too (through the input's own memory): feedback is judged only where the
    // independence test passes.
    if (s.feedback.pass == false && s.cross_correlation.pass == true)
        out.push_back("feedback: past residuals predict the input (" + p_value_words(*s.feedback.p_value) +
                      "): the record looks taken in closed loop, which biases an output-error fit (a gain too low, "
                      "say); fit an open-loop test where you can");
    if (r.readings.integrating && (r.pi_rule.rule != PiRule::simc || r.pi_rule.lambda))
        out.push_back(std::string(r.pi_rule.rule != PiRule::simc ? "--pi-rule " : "--imc-lambda ") +
                      (r.pi_rule.rule != PiRule::simc ? std::string(pi_rule_word(r.pi_rule.rule)) : g(*r.pi_rule.lambda)) +
                      " not taken: the model is read as an integrating process, tuned by the integrating rule "
                      "(--tau-c sets its closed-loop time constant)");
    if (!r.decimation)
        if (const std::optional<double> q = quantisation_step(r.data.y); q && s.rms > 0 && std::isfinite(s.rms) && *q >= s.rms)
            out.push_back("y looks quantised: its values sit on a grid of step " + g(*q) + ", " + g(*q / s.rms) +
                          " times the residual RMS, so rounding, not white noise, is much of the residual and the "
                          "intervals may not hold; a finer A/D resolution or more noise-free data would help");
    return out;
}

FitReport fit_record(const Plugin& plugin, DataSet data, const FitOptions& options, const FitEvents& events);

}  // namespace

void finish_report(const Plugin& plugin, FitReport& report) {
    explain_numbers(report, report.reasons);
    read_off(plugin, report);
    // A sample whose y is missing has no residual (the fit gave it 0).
    for (std::size_t k = 0; k < report.data.y.size(); ++k)
        if (std::isnan(report.data.y[k])) report.outcome.residual[k] = std::nan("");
    if (report.validation)
        for (std::size_t k = 0; k < report.validation->data.y.size(); ++k)
            if (std::isnan(report.validation->data.y[k])) report.validation->residual[k] = std::nan("");
    report.withholding = decide_withholding(report);
    report.caveats = caveats_of(report);
}

void check_fit_length(const DataSet& data, const FitOptions& options) {
    const std::string& path = data.file;
    const int p = parameter_count(options.form);
    if (data.u.size() <= static_cast<std::size_t>(p))
        throw InputError(path + ": too few samples: n = " + std::to_string(data.u.size()) + ", the " +
                         (p == 2 ? "two" : "three") + "-parameter form needs more than " + std::to_string(p));
    if (data.u.size() - data.missing_y <= static_cast<std::size_t>(p))
        throw InputError(path + ": too few samples with a value of y: " + std::to_string(data.u.size() - data.missing_y) +
                         " of " + std::to_string(data.u.size()) + ", the " + (p == 2 ? "two" : "three") +
                         "-parameter form needs more than " + std::to_string(p));
    const std::size_t needed = kDrivenPerParameter * static_cast<std::size_t>(p);
    if (!options.delay.automatic && options.delay.samples > 0 &&
        data.u.size() - std::min(data.u.size(), options.delay.samples) < needed)
        throw InputError(path + ": a delay of " + std::to_string(options.delay.samples) + " samples leaves " +
                         std::to_string(data.u.size() - std::min(data.u.size(), options.delay.samples)) + " of " +
                         std::to_string(data.u.size()) + " samples driven by the input; the " + form_name(options.form) +
                         " needs at least " + std::to_string(needed) + " (" + std::to_string(kDrivenPerParameter) +
                         " for each of its " + std::to_string(p) + " parameters)");
}

FitReport run_fit(const Plugin& plugin, const std::string& path, const FitOptions& options, const FitEvents& events) {
    const PhaseProgress reading(events, "reading");
    // A file whose rows the fit could not hold is refused as its first block shows it.
    ColumnChoice columns = options.columns;
    columns.reading.bytes_per_row = bytes_per_row_read(options);
    DataSet data = load_data_set(path, columns, options.centering, options.initial_samples);
    reading.step(1);
    return run_fit(plugin, std::move(data), options, events);
}

FitReport run_fit(const Plugin& plugin, DataSet data_given, const FitOptions& options, const FitEvents& events) {
    const std::string name = data_given.file;
    const std::size_t n = data_given.u.size();
    try {
        return fit_record(plugin, std::move(data_given), options, events);
    } catch (const std::bad_alloc&) {
        throw InputError(name + ": the system has not enough memory to fit " + std::to_string(n) + " samples (about " +
                         byte_size_text(n * fit_bytes_per_sample(options, n)) + "); nothing was fitted");
    } catch (const std::length_error&) {
        throw InputError(name + ": " + std::to_string(n) + " samples are too many to be held in memory");
    }
}

namespace {

FitReport fit_record(const Plugin& plugin, DataSet data_given, const FitOptions& options, const FitEvents& events) {
    // The record as fitted: filtered and thinned first with --decimate.
    // The second file's kind is known now: not after a fit that may take minutes.
    if (options.validate) check_readable_kind(*options.validate, options.columns.reading);
    FitReport record;
    const std::size_t read_n = data_given.u.size();
    record.data = std::move(data_given);
    record.sample_time = settle_sample_time(record.data, options);
    {
        const PhaseProgress decimation(events, "decimation");
        decimate_record(record, options);
        if (record.decimation) decimation.step(record.decimation->factor);
    }
    check_fit_memory(record.data, read_n, options);
    check_fit_length(record.data, options);
    const DataSet& data = record.data;
    // Before a long fit, say what it will cost.
    std::vector<FitWarning> before;
    {
        const std::size_t candidates = delays_to_screen(options, data.u.size(), record.decimation);
        if (std::optional<std::string> warning =
                long_fit_warning(measure_fit_cost(plugin, options.form, data, candidates,
                                                  screen_threads(options, data.u.size(), candidates)),
                                 data, options.form)) {
            FitWarning w{WarningKind::long_fit, std::move(*warning)};
            if (events.warning) events.warning(w);
            before.push_back(std::move(w));
        }
    }
    Candidate chosen = options.delay.automatic
                           ? fit_searching_delay(plugin, record, options, events)
                           : fit_at_delay(plugin, std::move(record), options, options.delay.samples, events);
    FitReport& report = chosen.report;
    // The chosen fit's own warnings (its start), after those of the record.
    std::vector<FitWarning> own = std::move(report.warnings);
    report.warnings = std::move(before);
    for (FitWarning& w : own) warn(report, events, w.kind, std::move(w.message));

    if (options.validate) report.validation = validation_of(*chosen.problem, report, options, report.reasons);
    finish_report(plugin, report);
    if (report.validation) report.validation->checks = check_on_validation(plugin, *chosen.problem, report, options);
    return std::move(report);
}

}  // namespace

}  // namespace tf1::engine
