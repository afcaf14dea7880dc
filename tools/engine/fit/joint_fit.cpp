/*
 * Fits one model to several records at once, with shared dynamics and separate levels for each
 * record. The records are checked for compatibility, brought to one common scale and, if asked,
 * searched for one common delay. A first fit on the difference equation then supplies the estimate
 * from which the plug-in fit starts. Statistics are taken on the stacked residual and again record
 * by record. Work up to that point is in the scaled units of the fit; results are converted to the
 * data's units as they enter the report.
 */
#include "fit/joint_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "core/all_finite.h"
#include "core/errors.h"
#include "fit/data_units.h"
#include "fit/delay_choice.h"
#include "fit/joint_problem.h"
#include "fit/phase_progress.h"
#include "fit/recursive_fit.h"
#include "numerics/dense.h"
#include "options/delay.h"
#include "options/sample_time.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

constexpr double kTermsRank = 1e-10;  // as a record's own levels are judged (fit/drift_in_fit.cpp)

// A single NaN or infinity makes the sum non-finite, which the callers use to reject a fit.
double sum_of_squares(const std::vector<double>& r) {
    double s = 0;
    for (const double v : r) s += v * v;
    return s;
}

std::string record_names(const std::vector<DataSet>& records) {
    std::string out;
    for (const DataSet& d : records) out += (out.empty() ? "" : " + ") + d.file;
    return out;
}

// One sample time for all records, or none for any.
std::optional<double> common_sample_time(std::vector<DataSet>& records, const FitOptions& options) {
    std::optional<double> first;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<double> t = settle_sample_time(records[i], options);
        if (i == 0) {
            first = t;
            continue;
        }
        auto said = [](const DataSet& d, const std::optional<double>& ts) {
            return d.file + (ts ? " is sampled every " + g(*ts) + " s" : std::string(" has no sample time"));
        };
        // Two absent times agree, and two present ones may differ by a relative 1e-9: 0.1 s
        // against 0.1 s + 1e-11 s is a relative 1e-10 and passes. Comparing with the first record
        // is enough, because its time is the one returned.
        const bool same = t.has_value() == first.has_value() &&
                          (!t || std::abs(*t - *first) <= 1e-9 * std::max(std::abs(*t), std::abs(*first)));
        if (!same)
            throw InputError(said(records[0], first) + ", " + said(records[i], t) +
                                 ": records fitted together need one sample time (time columns of one step, or "
                                 "--ts for all)",
                             records[i].file);
    }
    return first;
}

// The records as the model sees them at `delay`: the input that much later,
// both series at the joint scale.
std::vector<DataSet> scaled_records(const std::vector<DataSet>& records, std::size_t delay, const ProblemScale& scale) {
    std::vector<DataSet> out;
    for (const DataSet& d : records) {
        DataSet s;
        s.file = d.file;
        s.centering = d.centering;
        s.u_level_known = d.u_level_known;
        s.missing_y = d.missing_y;
        // The delay is applied here, before scaling, so the model fitted to these records needs no
        // shift of its own input.
        s.u = scaled_down(delayed_input(d.u, delay), scale.u_exponent);
        s.y = scaled_down(d.y, scale.y_exponent);
        out.push_back(std::move(s));
    }
    return out;
}

// The joint fit on the difference equation at one delay, from each record's
// own start (or the given one), the lowest RSS kept.
struct JointStage {
    // An infinite RSS marks a stage in which no start led to a finite fit; the searches below test
    // for it. The plausibility flag stays true in that case, because the levels are not judged
    // then.
    RecursiveStage stage;
    double rss = std::numeric_limits<double>::infinity();
    bool levels_plausible = true;
};

// Works without the plug-in, and with settings that carry no progress callback, because it runs
// once for every candidate delay. It takes both versions of the records: the scaled ones are
// fitted, while the originals give the names for messages and the range of u in the data's units.
JointStage joint_stage(const std::vector<DataSet>& scaled, const std::vector<DataSet>& records,
                       const ProblemScale& scale, const FitOptions& options, std::size_t delay) {
    const Form form = options.form;
    FitSettings quiet;
    quiet.max_iterations = options.max_iterations;
    quiet.tolerance = options.tolerance;
    // An integrating model has its pole at or near the unit circle, so reflecting it inside would
    // spoil the start.
    const bool keep = options.keep_unstable_start || options.integrating;
    JointModel model(nullptr, form, scaled, delay);
    std::vector<std::vector<double>> starts;
    std::vector<RecursiveStage> own;
    if (options.init) {
        std::vector<double> x = *options.init;
        const std::vector<int> e = param_exponents(form, scale);
        // Given values are in the data's units and the model works in scaled ones: with exponent
        // 3, a value of 8 enters the fit as 1.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::ldexp(x[i], -e[i]);
        starts.push_back(x);
    } else {
        for (const DataSet& s : scaled) {
            // Each record is fitted alone first. Those estimates are only candidates; the loop
            // below refits every one of them to all records together.
            own.push_back(fit_on_difference_equation(form, s, std::nullopt, keep, quiet, delay));
            starts.push_back(own.back().params);
        }
    }
    JointStage out;
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (!all_finite(starts[i])) continue;
        FitOutcome o = fit_least_squares(model, starts[i], quiet);
        const double rss = sum_of_squares(o.residual);
        // Written as a negated comparison so that anything not strictly lower is skipped. On equal
        // RSS the earlier record's start stays.
        if (!all_finite(o.params) || !std::isfinite(rss) || !(rss < out.rss)) continue;
        out.rss = rss;
        chosen = i;
        out.stage.outcome = std::move(o);
    }
    RecursiveStage& st = out.stage;
    // If no start succeeded, chosen is still 0 and the first start is reported.
    st.initial = starts.empty() ? std::vector<double>{} : starts[chosen];
    if (!own.empty()) {
        st.start_how = "each record's own start fitted to all records, the lowest RSS kept: that of " +
                       records[chosen].file + " (" + own[chosen].start_how + ")";
        // Only the winning start's reflection is passed on, so a reflected pole in a losing record
        // raises no warning.
        st.reflected_from = own[chosen].reflected_from;
    }
    // Without a finite fit the outcome still gets parameters and a residual of full length, so
    // later code can index it; the infinite entries keep it from passing as a good fit.
    if (!std::isfinite(out.rss)) {
        st.outcome.params = st.initial;
        st.outcome.residual.assign(model.size(), std::numeric_limits<double>::infinity());
    }
    st.params = std::isfinite(out.rss) ? st.outcome.params : st.initial;
    // This text is appended to the description of the start by the caller, which is why it begins
    // with a semicolon and ends in the middle of a sentence.
    st.how = "; fitted from it first on the difference equation of every record (O(n) an evaluation): " +
             std::to_string(st.outcome.iterations) + " iterations, " + std::string(status_word(st.outcome.status)) +
             ", then through the plug-in from that estimate; the start was";
    // Each record's input level within its range of u widened by that range
    // on each side, as for one record (fit/delay_choice.cpp).
    for (std::size_t r = 0; r < records.size() && std::isfinite(out.rss); ++r) {
        DriftInFit* levels = model.levels(r);
        if (!levels || !levels->terms().level || records[r].u.empty()) continue;
        const DriftInFit::Terms t = levels->terms_at(st.params.data());
        if (!t.used.level) continue;
        // The level is the last coefficient and enters the regression with opposite sign, so
        // negating it and scaling by the exponent of u gives the level in the data's units.
        const double level = std::ldexp(-t.coefficients.back(), scale.u_exponent);
        const auto [lo, hi] = std::minmax_element(records[r].u.begin(), records[r].u.end());
        const double span = *hi - *lo;
        // Zero is counted into the range before widening. With u between 2 and 5 the span is 3 and
        // a level from -3 to 8 is accepted. One record outside its bounds marks the whole stage.
        if (!(std::min(*lo, 0.0) - span <= level && level <= std::max(*hi, 0.0) + span)) out.levels_plausible = false;
    }
    return out;
}

// Counts the linear terms over all records, for the residual degrees of freedom; a record without
// levels adds nothing.
std::size_t total_terms(JointModel& model) {
    std::size_t q = 0;
    for (std::size_t r = 0; r < model.records(); ++r)
        if (const DriftInFit* l = model.levels(r)) q += l->terms().count();
    return q;
}

// The delay searched jointly: every candidate fitted to all records on the
// difference equation, chosen as for one record (fit/delay_choice.h).
struct JointDelay {
    DelaySearch search;
    std::size_t chosen = 0;
};

// Screens delays from 0 upwards, widens the range while the best one sits at its end, lists the
// delays that fit about as well, and finally may prefer a near-tie whose model reads as a lag
// behind a dead time. It returns the search record and the chosen delay; the fits themselves are
// discarded.
JointDelay search_delay(const std::vector<DataSet>& records, const ProblemScale& scale, const FitOptions& options,
                        const FitEvents& events) {
    DelaySearch search;
    std::size_t usable = std::numeric_limits<std::size_t>::max(), wanted = 0, limit = 0;
    for (const DataSet& d : records) {
        const std::size_t u = largest_usable_delay(options.form, d.u.size());
        std::size_t w = delay_search_max(options.delay, std::nullopt);
        const std::size_t l = delay_extension_limit(options.delay, std::min(w, u), d.u.size(), u);
        // Unless the user set the maximum, the range also follows the lag at which the input still
        // influences the output: a lag of 7 asks for at least 16, capped by the extension limit.
        if (!options.delay.max_given) w = std::max(w, std::min(l, 2 * input_influence_lag(d.u, d.y, l) + 2));
        // The shortest record decides what is usable, since one delay must suit every record,
        // while the most demanding record decides what is wanted.
        usable = std::min(usable, u);
        wanted = std::max(wanted, w);
        limit = std::max(limit, l);
    }
    // With 40 wanted and 25 usable the screen stops at 25 and is marked as limited. The extension
    // limit is then kept between this maximum and the usable delay.
    std::size_t max = std::min(wanted, usable);
    limit = std::min(std::max(limit, max), usable);
    search.first_max = search.max = max;
    search.limit = limit;
    search.max_limited = max < wanted;
    std::vector<JointStage> stages;
    const PhaseProgress progress(events, "delay screen");
    // Ranges must be screened in ascending order without gaps, starting at 0: the position in
    // stages is used as the delay everywhere below.
    auto screen = [&](std::size_t from, std::size_t to) {
        for (std::size_t d = from; d <= to; ++d) {
            JointStage s = joint_stage(scaled_records(records, d, scale), records, scale, options, d);
            // RSS is in squared units of scaled y, so its exponent is twice that of y.
            search.fitted.push_back({d, s.rss, 2 * scale.y_exponent, s.stage.outcome.params, s.stage.outcome.converged});
            stages.push_back(std::move(s));
            progress.step(static_cast<int>(d + 1), 0);
        }
    };
    // Stages with implausible levels compete only if no stage has plausible ones. The strict
    // comparison gives the smaller delay on a tie. Delay 0 is screened first, so stages is not
    // empty when this runs.
    auto lowest = [&] {
        bool any = false;
        for (const JointStage& s : stages) any = any || s.levels_plausible;
        std::size_t best = stages.size();
        for (std::size_t d = 0; d < stages.size(); ++d)
            if ((!any || stages[d].levels_plausible) && (best == stages.size() || stages[d].rss < stages[best].rss))
                best = d;
        return best;
    };
    screen(0, max);
    std::size_t best = lowest();
    while (best == max && max < limit && std::isfinite(stages[best].rss)) {
        // Doubles the range up to the limit: from 5 with limit 18 it goes to 10, then 18. From 0,
        // where doubling would not advance, it goes to 1.
        const std::size_t wider = std::min(limit, std::max<std::size_t>(2 * max, max + 1));
        screen(max + 1, wider);
        max = search.max = wider;
        best = lowest();
    }
    std::size_t n = 0;
    for (const DataSet& d : records) n += d.u.size();
    const double best_rss = stages[best].rss;
    // An unconverged fit does not count, since its parameters may not describe the minimum at that
    // delay.
    auto lag_like = [&](std::size_t d) {
        return stages[d].stage.outcome.converged &&
               reads_as_lag_behind_dead_time(options.form, stages[d].stage.outcome.params, options.integrating);
    };
    // Implausible levels rule a delay out only when the best delay has plausible ones; otherwise
    // the best itself would be excluded.
    auto plausible_level = [&](std::size_t d) { return stages[d].levels_plausible || !stages[best].levels_plausible; };
    // The ratio and its logarithm need a positive finite RSS. After a perfect fit, or with no
    // finite fit at all, the best delay is listed alone.
    if (std::isfinite(best_rss) && best_rss > 0) {
        // The measure is n ln(RSS / best RSS), so the same relative excess weighs more in long
        // records: with 1000 samples, an RSS 1% above the best gives about 9.95. The best delay
        // itself gives 0.
        for (std::size_t d = 0; d < stages.size(); ++d)
            if (std::isfinite(stages[d].rss) && plausible_level(d) &&
                static_cast<double>(n) * std::log(stages[d].rss / best_rss) <= kPlausibleDelayBound)
                search.plausible.push_back(d);
    } else {
        search.plausible.push_back(best);
    }
    search.how = "each fitted to all records at once by output error on the difference equation, the lowest RSS kept";
    if (search.max > search.first_max)
        search.how += "; the range 0.." + std::to_string(search.first_max) +
                      " was extended, doubling, while the lowest RSS sat at its last delay";
    std::size_t chosen = best;
    if (!lag_like(best) && std::isfinite(best_rss)) {
        // Built only to count the linear terms, at delay 0.
        JointModel probe(nullptr, options.form, scaled_records(records, 0, scale), 0);
        // Levels are estimated from the data as well, so they cost degrees of freedom: 2000
        // samples, 3 parameters and 4 terms leave 1993.
        const std::size_t dof = n - static_cast<std::size_t>(parameter_count(options.form)) - total_terms(probe);
        const double variance = best_rss / static_cast<double>(dof);
        // Keeps the lowest RSS among the lag-like delays close to the best. With a best RSS of 100
        // and a variance of 0.05, a delay at 100.1 lies 2 variances above it. If no delay
        // qualifies, the best one stays.
        for (std::size_t d = 0; d < stages.size(); ++d)
            if (lag_like(d) && plausible_level(d) && stages[d].rss - best_rss <= kNearTieVariances * variance &&
                (chosen == best || stages[d].rss < stages[chosen].rss))
                chosen = d;
        if (chosen != best)
            search.how += "; delay " + std::to_string(chosen) + " is kept over " + std::to_string(best) +
                          ", whose RSS is lower by " + g((stages[chosen].rss - best_rss) / variance) +
                          " residual variances (a near-tie): its model reads as a lag behind a dead time";
    }
    // Judged on the delay finally chosen, not on the one with the lowest RSS; a search over delay
    // 0 alone has no edge to report.
    search.at_edge = chosen == search.max && search.max > 0;
    return {std::move(search), chosen};
}


// The records' series one after another, as the joint report's data.
DataSet stacked_data(const std::vector<DataSet>& records, std::optional<double> ts) {
    // Column names, dialect and centring come from the first record; the series, the counts of
    // missing y and the notes are gathered from all, with the file name put before each note.
    const DataSet& first = records.front();
    DataSet d;
    d.file = record_names(records);
    d.u_column = first.u_column;
    d.y_column = first.y_column;
    d.u_used = first.u_used;
    d.y_used = first.y_used;
    d.columns_how = first.columns_how;
    d.dialect = first.dialect;
    d.centering = first.centering;
    d.initial_samples = first.initial_samples;
    d.sample_time_source = first.sample_time_source;
    d.sample_time = ts;
    for (const DataSet& r : records) {
        d.u.insert(d.u.end(), r.u.begin(), r.u.end());
        d.y.insert(d.y.end(), r.y.begin(), r.y.end());
        d.missing_y += r.missing_y;
        for (const std::string& note : r.notes) d.notes.push_back(r.file + ": " + note);
    }
    return d;
}

// Records of one plant are the same signals: columns of different names are
// refused unless the columns were named (--u, --y) for all.
void check_same_columns(const std::vector<DataSet>& records, const FitOptions& options) {
    const DataSet& a = records.front();
    for (const DataSet& b : records) {
        auto differ = [](const UsedColumn& x, const UsedColumn& y) {
            // A column without a header cannot contradict another, so only two non-empty,
            // different names count as a conflict.
            return !x.header.empty() && !y.header.empty() && x.header != y.header;
        };
        const bool u = !options.columns.u && differ(a.u_used, b.u_used), y = !options.columns.y && differ(a.y_used, b.y_used);
        if (u || y)
            throw InputError(a.file + " gives u = " + a.u_column + ", y = " + a.y_column + ", " + b.file + " u = " +
                                 b.u_column + ", y = " + b.y_column +
                                 ": records fitted together are the same signals of one plant; name the columns "
                                 "with " + options.spelling("u") + " and " + options.spelling("y") + " if they are",
                             b.file);
    }
}

std::vector<double> rows_of(const std::vector<double>& m, std::size_t total, std::size_t first, std::size_t n,
                            std::size_t columns) {
    // Matrices are stored column by column. With 5 rows in total, taking 2 rows from row 3 copies
    // entries 3 and 4 for column 0, then 8 and 9 for column 1.
    std::vector<double> out(n * columns);
    for (std::size_t c = 0; c < columns; ++c)
        std::copy_n(m.begin() + static_cast<std::ptrdiff_t>(c * total + first), n, out.begin() + static_cast<std::ptrdiff_t>(c * n));
    return out;
}

// Each record's levels with their covariance from the stacked problem: the
// inverse Gram matrix of [A, X] over all records (X block-diagonal, one
// block per record), its blocks of each record's terms.
std::vector<FittedTerms> joint_terms(JointModel& model, const std::vector<double>& params,
                                     const std::vector<double>& residual, const ProblemScale& scale, Form form) {
    const std::size_t p = static_cast<std::size_t>(parameter_count(form)), total = model.size();
    std::vector<DriftInFit::Terms> each(model.records());
    // Position of each record's first term among all terms; its column in the stacked matrix is p
    // plus this.
    std::vector<std::size_t> at(model.records(), 0);
    std::size_t q = 0;
    bool whole = true;
    for (std::size_t r = 0; r < model.records(); ++r) {
        if (DriftInFit* l = model.levels(r)) each[r] = l->terms_at(params.data());
        at[r] = q;
        const std::size_t qr = each[r].coefficients.size();
        q += qr;
        // If a record's terms come without a Jacobian of the expected size, the stacked matrix
        // cannot be filled. The values are still returned then, but without covariances.
        if (qr > 0 && each[r].full_jacobian.size() != model.rows(r) * (p + qr)) whole = false;
    }
    std::vector<double> cov, robust;
    const std::size_t all = p + q;
    if (whole && q > 0) {
        // Starts at zero because a record's terms act on its own rows only; the blocks of other
        // records must stay zero.
        std::vector<double> f(total * all, 0.0);
        for (std::size_t r = 0; r < model.records(); ++r) {
            const std::size_t n = model.rows(r), first = model.first_row(r), qr = each[r].coefficients.size();
            if (qr == 0) continue;
            for (std::size_t c = 0; c < p + qr; ++c) {
                // The first p columns are shared, the rest move to the record's own place: with p
                // = 3 and one term in the first record, the second record's first term goes from
                // column 3 to column 4.
                const std::size_t to = c < p ? c : p + at[r] + (c - p);
                std::copy_n(each[r].full_jacobian.begin() + static_cast<std::ptrdiff_t>(c * n), n,
                            f.begin() + static_cast<std::ptrdiff_t>(to * total + first));
            }
        }
        // Records without levels have their rows of A from the model's Jacobian.
        std::vector<double> j(total * p);
        // These rows still carry information on the shared parameters, so leaving them at zero
        // would overstate the uncertainty of the other records' levels.
        model.jacobian(params.data(), j.data());
        for (std::size_t r = 0; r < model.records(); ++r)
            if (each[r].coefficients.empty())
                for (std::size_t c = 0; c < p; ++c)
                    std::copy_n(j.begin() + static_cast<std::ptrdiff_t>(c * total + model.first_row(r)), model.rows(r),
                                f.begin() + static_cast<std::ptrdiff_t>(c * total + model.first_row(r)));
        if (const std::optional<std::vector<double>> g = inverse_gram(f, all, kTermsRank)) {
            // With no degrees of freedom left the variance is NaN, and so is every covariance
            // scaled by it. A rank-deficient matrix gives no inverse and leaves both covariances
            // empty.
            const double s2 = total > all ? sum_of_squares(residual) / static_cast<double>(total - all) : std::nan("");
            cov = *g;
            for (double& v : cov) v *= s2;
            robust = robust_covariance(f, residual, static_cast<int>(all), *g).covariance;
        }
    }
    std::vector<FittedTerms> out(model.records());
    for (std::size_t r = 0; r < model.records(); ++r) {
        const DriftInFit::Terms& t = each[r];
        FittedTerms& o = out[r];
        o.used = t.used;
        // The exponents must follow the order of the coefficients: offset, slope, level. The first
        // two are in units of y, the level in units of u.
        if (t.used.offset) o.exponents.push_back(scale.y_exponent);
        if (t.used.slope) o.exponents.push_back(scale.y_exponent);
        if (t.used.level) o.exponents.push_back(scale.u_exponent);
        const std::size_t qr = t.coefficients.size();
        // Should the flags and the coefficients disagree in number, the exponents are cut or
        // filled with 0 so that the indexing below stays in range.
        if (o.exponents.size() != qr) o.exponents.resize(qr, 0);
        for (std::size_t a = 0; a < qr; ++a) o.values.push_back(std::ldexp(t.coefficients[a], o.exponents[a]));
        // Values are already in the data's units, whereas the covariances stay in those of the
        // fit; the stored exponents link the two. Only the block of the record's own terms is
        // copied, not the correlation with other records or the shared parameters.
        for (std::size_t a = 0; a < qr && cov.size() == all * all; ++a)
            for (std::size_t b = 0; b < qr; ++b) {
                o.covariance.push_back(cov[(p + at[r] + a) * all + p + at[r] + b]);
                if (robust.size() == all * all) o.robust_covariance.push_back(robust[(p + at[r] + a) * all + p + at[r] + b]);
            }
    }
    return out;
}

// NaN marks a missing sample and is passed over. A series with nothing but NaN is not called
// constant.
bool constant(const std::vector<double>& v) {
    const auto first = std::find_if(v.begin(), v.end(), [](double x) { return !std::isnan(x); });
    return first != v.end() && std::all_of(first, v.end(), [&](double x) { return std::isnan(x) || x == *first; });
}

}  // namespace

// Run before anything is computed, so a request that cannot be honoured costs no fitting time;
// each error names the option at fault.
void check_joint_request(const FitOptions& options, std::size_t records) {
    const OptionSpelling& spell = options.spelling;
    if (records < 2)
        throw UsageError(spell("joint") + " fits two or more data files together; " + std::to_string(records) +
                             " given",
                         "joint");
    if (options.decimate_auto || options.decimate != 1)
        throw UsageError(spell("joint") + " fits the records as they are: " + spell("decimate") +
                             " is not taken with it (decimate each file before)",
                         "decimate");
    if (options.validate)
        throw UsageError(spell("joint") + " fits every file given: " + spell("validate") +
                             " is not taken with it (fit the validation file alone with the joint model's " +
                             spell("init") + ")",
                         "validate");
}

// Takes the records by value because settling the sample time may alter them and their contents
// are moved into the report at the end.
FitReport run_joint_fit(const Plugin& plugin, std::vector<DataSet> records, const FitOptions& options,
                        const FitEvents& events) {
    check_joint_request(options, records.size());
    check_same_columns(records, options);
    const std::optional<double> ts = common_sample_time(records, options);
    for (const DataSet& d : records) check_fit_length(d, options);
    const Form form = options.form;
    const std::size_t p = static_cast<std::size_t>(parameter_count(form));

    std::vector<double> all_u, all_y;
    for (const DataSet& d : records) {
        all_u.insert(all_u.end(), d.u.begin(), d.u.end());
        all_y.insert(all_y.end(), d.y.begin(), d.y.end());
    }
    // One scale must serve all records: with a different power of two for each, the shared gain
    // would mean something different in every record.
    const ProblemScale scale = choose_scale(all_u, all_y);
    const std::vector<int> exponents = param_exponents(form, scale);
    // Converts a copy from the fit's units to the data's. Bounding by both lengths lets an empty
    // vector pass through.
    auto params_out = [&](std::vector<double> x) {
        for (std::size_t i = 0; i < x.size() && i < exponents.size(); ++i) x[i] = std::ldexp(x[i], exponents[i]);
        return x;
    };

    FitReport report;
    report.form = form;
    report.tau_c = options.tau_c;
    report.integrating = options.integrating;
    report.sample_time = ts;
    std::size_t delay = options.delay.samples;
    if (options.delay.automatic) {
        JointDelay searched = search_delay(records, scale, options, events);
        delay = searched.chosen;
        report.delay_search = std::move(searched.search);
    }
    report.delay = delay;

    const std::vector<DataSet> scaled = scaled_records(records, delay, scale);
    const PhaseProgress start_phase(events, "start");
    // The search returns no fit, so the stage is computed again at the chosen delay; a given delay
    // takes the same path.
    const JointStage js = joint_stage(scaled, records, scale, options, delay);
    const RecursiveStage& stage = js.stage;
    start_phase.step(stage.outcome.iterations);
    report.start_how = (options.init ? std::string("given (--init)") : stage.start_how) + stage.how;
    // Given values are reported exactly as typed, not after a round trip through the scaling.
    report.initial = options.init ? *options.init : params_out(stage.initial);
    if (stage.reflected_from) {
        FitWarning w{WarningKind::reflected_pole, record_names(records) + ": the automatic start's unstable pole a1 = " +
                                                      g(*stage.reflected_from) + " was reflected inside the unit circle"};
        // The live event comes first because the warning is moved into the report afterwards.
        if (events.warning) events.warning(w);
        report.warnings.push_back(std::move(w));
    }

    // The same scaled records as in the first stage, this time evaluated through the plug-in; the
    // stage's parameters fit without conversion.
    JointModel model(&plugin, form, scaled, delay);
    FitSettings settings;
    settings.max_iterations = options.max_iterations;
    settings.tolerance = options.tolerance;
    if (events.progress)
        settings.progress = [&events, e = 2 * scale.y_exponent](int iteration, double rss, int evaluations) {
            FitProgress progress;
            progress.phase = "fit";
            progress.iteration = iteration;
            progress.rss = std::ldexp(rss, e);
            progress.evaluations = evaluations;
            events.progress(progress);
        };
    FitOutcome outcome = fit_through_plugin(model, stage, settings);

    // What the data support, as for one record.
    if (outcome.converged) {
        const double a1 = outcome.params.back();
        // Only if y is constant in all records is the fit rejected; one record with a response can
        // still determine the dynamics.
        if (std::all_of(records.begin(), records.end(), [](const DataSet& d) { return constant(d.y); })) {
            outcome.converged = false;
            outcome.status = FitStatus::rank_deficient;
            // Changing the status here, before the report is finished, lets the later judgement
            // see a fit that did not converge.
            outcome.message = "y is constant in every record: nothing responds to the input, so the data determine "
                              "no dynamics";
        } else if (!options.keep_unstable_start && !(options.integrating && std::abs(a1 + 1) < 0.5) &&
                   std::abs(a1) >= 1) {
            // The pole is -a1. With a1 = -1.02 the pole is 1.02: an integrating fit accepts it
            // because a1 lies within 0.5 of -1, an ordinary fit is marked unstable.
            outcome.converged = false;
            outcome.status = FitStatus::unstable;
            outcome.message = "the fit's pole " + g(-a1) + " is outside the unit circle (--unstable allow to accept it)";
        }
    }

    const std::size_t total = model.size();
    // Stays empty if the fit gave no covariance; the robust covariance is then skipped, and the
    // records' statistics get no Jacobian either.
    std::vector<double> j;
    if (!outcome.unscaled_covariance.empty()) {
        j.resize(total * p);
        model.jacobian(outcome.params.data(), j.data());
    }
    // Needs the outcome still in the fit's units, like everything down to its conversion near the
    // end.
    const std::vector<FittedTerms> terms = joint_terms(model, outcome.params, outcome.residual, scale, form);
    std::size_t q = 0;
    for (const FittedTerms& t : terms) q += t.values.size();
    std::vector<double> su, sy;
    for (const DataSet& d : scaled) {
        su.insert(su.end(), d.u.begin(), d.u.end());
        sy.insert(sy.end(), d.y.begin(), d.y.end());
    }
    // Kept unconverted beside the reported statistics, because the covariances stored for the
    // readings must be in the fit's units.
    const FitStatistics pooled =
        compute_statistics(su, sy, outcome.residual, static_cast<int>(p), outcome.unscaled_covariance, j, q);
    report.stats = statistics_for_data(pooled, form, scale, report.reasons);
    std::vector<double> robust_in_fit_units;
    if (!j.empty()) {
        RobustCovariance robust = robust_covariance(j, outcome.residual, static_cast<int>(p), outcome.unscaled_covariance);
        // Copied before the next line moves the object and converts it to the data's units.
        robust_in_fit_units = robust.covariance;
        report.robust = robust_for_data(std::move(robust), form, scale);
    }
    report.covariances_in_fit_units = Covariances(pooled.covariance, std::move(robust_in_fit_units), exponents);
    const std::vector<double> output = scaled_up(model.simulate(outcome.params.data()), scale.y_exponent);

    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::size_t first = model.first_row(r), n = model.rows(r);
        JointRecord rec;
        rec.first = first;
        // The record's slice of the stacked residual, still scaled; the statistics below are taken
        // on the scaled series, so all three agree in units.
        const std::vector<double> e(outcome.residual.begin() + static_cast<std::ptrdiff_t>(first),
                                    outcome.residual.begin() + static_cast<std::ptrdiff_t>(first + n));
        // Each record explains its own missing numbers, so they do not mix with the reasons of the
        // joint result.
        NumberReasons own;
        rec.stats = statistics_for_data(compute_statistics(scaled[r].u, scaled[r].y, e, static_cast<int>(p), {},
                                                           j.empty() ? std::vector<double>{} : rows_of(j, total, first, n, p),
                                                           terms[r].values.size()),
                                        form, scale, own);
        rec.reasons = std::move(own);
        rec.model_output.assign(output.begin() + static_cast<std::ptrdiff_t>(first),
                                output.begin() + static_cast<std::ptrdiff_t>(first + n));
        rec.residual = scaled_up(e, scale.y_exponent);
        // A sample without a measured y has no residual, so NaN replaces whatever the fit holds in
        // that row.
        for (std::size_t k = 0; k < n; ++k)
            if (std::isnan(records[r].y[k])) rec.residual[k] = std::nan("");
        // Uses the pooled t quantile, since the levels come from the joint fit, and must run
        // before the record is moved away on the next line.
        read_levels(records[r], terms[r], report.stats.t_quantile, rec.operating_point, rec.drift);
        rec.data = std::move(records[r]);
        report.joint.push_back(std::move(rec));
    }
    // Done only now, because the steps above read parameters and residual in the fit's units.
    outcome_for_data(outcome, form, scale, report.reasons);
    report.outcome = std::move(outcome);
    report.model_output = output;
    // The originals were moved into the joint records, so the stacked series are built from copies
    // taken there.
    std::vector<DataSet> shown;
    for (const JointRecord& rec : report.joint) shown.push_back(rec.data);  // names and series only
    report.data = stacked_data(shown, ts);
    // Comes last because it derives the readings and caveats from the estimate, statistics and
    // data already in the report.
    finish_report(plugin, report);
    return report;
}

}  // namespace tf1::engine
