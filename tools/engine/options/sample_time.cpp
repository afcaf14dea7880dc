/*
 * Settles how many seconds lie between samples of the data to fit, and words mismatches with a
 * file's time column as notes or an error. The explicit option wins over the column's step; with
 * neither the result stays empty, which is accepted unless PI settings were asked for.
 * settle_sample_time must run on the fitted data first, since note_validation_sample_time compares
 * against the sample_time it stores there. The validation data gains notes and nothing else.
 */
#include "options/sample_time.h"

#include <cmath>

#include "core/errors.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

// Two sample times are the same when they agree to about the digits a
// time is written with.
bool same_step(double a, double b) { return std::abs(a - b) <= 1e-6 * std::abs(b); }

}  // namespace

std::optional<double> settle_sample_time(DataSet& d, const FitOptions& options) {
    const OptionSpelling& spell = options.spelling;
    const TimeColumn& column = d.time;
    std::optional<double> ts = options.sample_time;
    if (ts) {
        d.sample_time_source = SampleTimeSource::option;
        // Unevenness is tested first, so at most one note is added. With a column step of 0.1 the
        // tolerance is 1e-7: a ts of 0.1001 gets a note, 0.10000005 does not.
        if (!column.uneven.empty())
            d.notes.push_back("the time column " + column.name + " is not evenly spaced (" + column.uneven +
                              "): fitted as evenly spaced at " + spell("ts") + " " + g(*ts) + " s");
        else if (column.step && !same_step(*ts, *column.step))
            d.notes.push_back(spell("ts") + " " + g(*ts) + " s disagrees with the time column " + column.name +
                              ", whose step is " + g(*column.step) + " s: fitted at " + spell("ts") + " " + g(*ts) + " s");
    } else if (!column.uneven.empty()) {
        // Thrown before d.sample_time is written, so that field keeps its earlier value.
        throw InputError(d.file + ": the time column " + column.name + " is not evenly spaced: " + column.uneven +
                         "; the model needs evenly spaced samples (give " + spell("ts") +
                         " to fit them as evenly spaced anyway, or " + options.columns.time_none +
                         " to ignore the column)");
    } else if (column.step) {
        ts = column.step;
        d.sample_time_source = SampleTimeSource::time_column;
    }
    d.sample_time = ts;
    // Checked only now, after the column has had its chance to supply ts.
    if (options.tau_c && !ts)
        throw UsageError(spell("tau-c") + " needs " + spell("ts") +
                         " or a time column in the data file (the PI settings are in seconds)",
                         "tau-c");
    if (options.pi_rule.lambda && !ts)
        throw UsageError(spell("imc-lambda") + " needs " + spell("ts") +
                         " or a time column in the data file (the PI settings are in seconds)",
                         "imc-lambda");
    return ts;
}

void note_validation_sample_time(DataSet& validation, const DataSet& fitted) {
    // By value, not as an optional: GCC 12 takes the optional's value for
    // uninitialized where it is read.
    const bool known = fitted.sample_time.has_value();
    // The 0.0 must not be compared: against a step of 0.1 it would count as a disagreement, so
    // known guards the test below.
    const double fit_sample_time = fitted.sample_time.value_or(0.0);
    const TimeColumn& column = validation.time;
    if (!column.uneven.empty())
        validation.notes.push_back("the time column " + column.name + " of the validation data is not evenly spaced (" +
                                   column.uneven + "): applied as evenly spaced");
    else if (column.step && known && !same_step(fit_sample_time, *column.step))
        validation.notes.push_back("the time column " + column.name + " of the validation data steps by " +
                                   g(*column.step) + " s, the fit's sample time is " + g(fit_sample_time) +
                                   " s: the model is applied sample by sample");
}

}  // namespace tf1::engine
