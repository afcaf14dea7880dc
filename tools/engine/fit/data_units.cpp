/*
 * Converts a fit's statistics and estimate from scaled units to the data's by powers of two. Each
 * converted number passes through one helper, which turns a value that overflows or vanishes into
 * NaN and records a reason under its name. The statistics and the outcome then summarise those
 * entry reasons for the whole object, so the summaries must come after the entries are converted.
 */
#include "fit/data_units.h"

#include <cmath>
#include <limits>

namespace tf1::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLn2 = 0.69314718055994530942;

// x * 2^exponent, or NaN with a reason when a nonzero finite x does not fit.
double in_data_units(double x, int exponent, const std::string& name, NumberReasons& reasons) {
    // ldexp gives infinity on overflow and zero on underflow: 1 with exponent 1100 or -1100
    // becomes NaN with a reason. An x that is already zero, infinite or NaN passes through without
    // one.
    const double v = std::ldexp(x, exponent);
    if (std::isfinite(x) && x != 0 && (v == 0 || !std::isfinite(v))) {
        reasons.emplace(name, beyond_doubles(x, exponent));
        return kNaN;
    }
    return v;
}

}  // namespace

FitStatistics statistics_for_data(const FitStatistics& scaled, Form form, const ProblemScale& scale,
                                  NumberReasons& reasons) {
    // Starting from a copy carries over the fields that have no units, such as the correlations.
    FitStatistics s = scaled;
    const int ey = scale.y_exponent;
    // Squared quantities take twice the exponent of y: with ey = 3, the rms grows by 8 and the rss
    // by 64.
    s.rss = in_data_units(scaled.rss, 2 * ey, "rss", reasons);
    s.mse = in_data_units(scaled.mse, 2 * ey, "mse", reasons);
    s.rms = in_data_units(scaled.rms, ey, "rms", reasons);
    s.fpe = in_data_units(scaled.fpe, 2 * ey, "fpe", reasons);
    // ln(MSE) shifts by 2 ey ln 2; the criteria stay finite where the MSE does not.
    const double shift = static_cast<double>(scaled.n) * 2 * ey * kLn2;
    // With n = 100 and ey = 3 the shift is 600 ln 2, about 415.9, the same for all three criteria.
    s.aic = scaled.aic + shift;
    s.bic = scaled.bic + shift;
    if (scaled.aicc) s.aicc = *scaled.aicc + shift;

    // Entry by entry, named "stderr.b0", "covariance.b0.a1", ...; the whole
    // object's reason says which are missing.
    const std::vector<int> e = param_exponents(form, scale);
    const std::size_t p = e.size();
    const auto names = parameter_names(form);
    for (std::size_t i = 0; i < s.stderrs.size(); ++i)
        s.stderrs[i] = in_data_units(scaled.stderrs[i], e[i], "stderr." + std::string(names[i]), reasons);
    // A covariance carries the units of both its parameters, so their exponents add: 2 and -1
    // scale that entry by 2.
    if (!s.covariance.empty())
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                s.covariance[i * p + j] = in_data_units(scaled.covariance[i * p + j], e[i] + e[j],
                                                        "covariance." + std::string(names[i]) + "." + names[j], reasons);
    for (const char* whole : {"stderr", "covariance"}) {
        std::string missing;
        for (const auto& [name, why] : prefixed(reasons, std::string(whole) + "."))
            missing += (missing.empty() ? "" : ", ") + name + " " + why.substr(0, why.find(','));
        if (!missing.empty())
            reasons.emplace(whole, "the null entries are outside the range of doubles in the data's units (" + missing + ")");
    }
    // Correlations of estimates with zero standard deviation (a perfect fit) do not exist.
    for (const double sd : scaled.stderrs)
        if (!(sd > 0) || !std::isfinite(sd)) {
            // The test uses the scaled deviations, so one that merely underflows in the data's
            // units does not cost the correlations. A single zero or non-finite deviation clears
            // the whole matrix.
            s.correlation.clear();
            reasons.emplace("correlation", sd == 0 ? "none (the standard deviations are zero: a perfect fit)"
                                                   : "none (the standard deviations are not finite)");
            break;
        }
    return s;
}

void outcome_for_data(FitOutcome& outcome, Form form, const ProblemScale& scale, NumberReasons& reasons) {
    auto all_finite = [](const std::vector<double>& v) {
        for (const double x : v)
            if (!std::isfinite(x)) return false;
        return true;
    };
    // Taken before the parameters are overwritten, so that an estimate already non-finite in the
    // fit's units keeps the status and message it came with.
    const bool was_finite = all_finite(outcome.params);
    const std::vector<int> e = param_exponents(form, scale);
    for (std::size_t i = 0; i < outcome.params.size(); ++i)
        outcome.params[i] = in_data_units(outcome.params[i], e[i], "params." + std::string(parameter_names(form)[i]), reasons);
    if (!prefixed(reasons, "params.").empty())
        reasons.emplace("params", "the null entries are beyond the range of doubles in the data's units");
    outcome.residual = scaled_up(outcome.residual, scale.y_exponent);
    if (!was_finite || all_finite(outcome.params)) return;
    // Reached only when the conversion itself lost a parameter, including one that underflowed to
    // zero, so a fit that converged in scaled units is still reported as failed.
    outcome.converged = false;
    outcome.status = "non_finite";
    outcome.message = "the data's range cannot be fitted in double precision: y over u is of order " +
                      decimal_approx(1, scale.gain_exponent()) + ", which puts the estimate beyond the range of doubles";
}

}  // namespace tf1::engine
