/*
 * Attaches a phrase to report numbers that came out non-finite or absent, and substitutes it when
 * the report is written. explain_numbers fills a map keyed by JSON name; put_number, put_matrix
 * and shown look names up in it through reason_for. The map has to be filled before those writers
 * run, or they fall back to a plain "not finite". Entries go in by emplace, so a reason recorded
 * earlier for a name stays.
 */
#include "fit/number_reasons.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "fit/fit_job.h"
#include "readings/first_order.h"

namespace tf1::engine {
namespace {

// An empty vector counts as constant: the loop body, and with it front(), is not reached.
bool constant(const std::vector<double>& v) {
    for (const double x : v)
        if (x != v.front()) return false;
    return true;
}

void explain(NumberReasons& reasons, const std::string& name, double x, const std::string& why) {
    if (!std::isfinite(x)) reasons.emplace(name, why);
}

}  // namespace

// Works on the decimal logarithm, so the product itself is never formed and cannot overflow. For x
// = 1 and exponent = 2000, l is about 602.06, hence e = 602, m = 1.148 and the text "1.15e+602".
std::string decimal_approx(double x, int exponent) {
    if (x == 0 || !std::isfinite(x)) return std::to_string(x);
    const double l = std::log10(std::abs(x)) + exponent * 0.30102999566398119521;
    double e = std::floor(l), m = std::pow(10.0, l - e);
    // Three significant digits would print such an m as "10": 9.997e5 has to come out as "1e+6",
    // not "10e+5".
    if (m >= 9.995) m /= 10, e += 1;  // rounds up to the next power of ten
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%.3ge%+.0f", x < 0 ? "-" : "", m, e);
    return buffer;
}

std::string beyond_doubles(double x, int exponent) {
    // ldexp gives 0 on underflow and infinity on overflow, so a zero picks the word. The caller
    // must already know that the value does not fit.
    const bool too_small = std::ldexp(x, exponent) == 0;
    return "about " + decimal_approx(x, exponent) + (too_small ? ", below" : ", beyond") + " the range of doubles";
}

void explain_numbers(const FitReport& r, NumberReasons& reasons) {
    const FitStatistics& s = r.stats;
    const FitOutcome& o = r.outcome;
    // An "rss" reason already in the map counts as finite residuals, so the sizes below are not
    // blamed on the residuals.
    const bool finite_residuals = std::isfinite(s.rss) || reasons.count("rss");
    explain(reasons, "fit_percent", s.fit_percent,
            constant(r.data.y) ? "undefined (y is constant: there is no variation to explain)"
                               : "not finite (the residuals are not finite)");
    // A missing aicc stands in as 0, which is finite and passes the loop silently; its own reason
    // follows below.
    const std::pair<const char*, double> criteria[] = {{"aic", s.aic}, {"aicc", s.aicc.value_or(0)}, {"bic", s.bic}};
    for (const auto& [name, x] : criteria)
        explain(reasons, name, x, s.rss == 0 ? "-inf (a perfect fit: RSS = 0)" : "not finite (the RSS is not finite)");
    if (!s.aicc) reasons.emplace("aicc", "n/a (needs n > p + 1)");
    const std::pair<const char*, double> sizes[] = {{"rss", s.rss}, {"mse", s.mse}, {"rms", s.rms}, {"fpe", s.fpe}};
    for (const auto& [name, x] : sizes)
        explain(reasons, name, x, finite_residuals ? "not finite" : "not finite (the residuals are not finite)");
    if (s.stderrs.empty()) {
        const std::string why = "none (" + (o.covariance_problem.empty() ? std::string("not computed") : o.covariance_problem) + ")";
        for (const char* name : {"stderr", "covariance", "correlation"}) reasons.emplace(name, why);
    }
    for (const double x : o.params) explain(reasons, "params", x, "not finite (" + o.message + ")");
    for (const double x : r.initial) explain(reasons, "initial", x, "beyond the range of doubles");
    // The last parameter is the denominator's a1, so the pole is -a1. params must not be empty
    // here.
    const double a1 = o.params.back();
    explain(reasons, "pole", -a1, "not finite (the estimate is not finite)");
    const double b0 = o.params.front(), b1 = b1_of(r.form, o.params);
    // The gain is the transfer function at z = 1. The zero denominator is tested first, so that an
    // integrator is named as such even when the numerator is not finite.
    if (!std::isfinite((b0 + b1) / (1 + a1)))
        reasons.emplace("dc_gain", 1 + a1 == 0                                ? "none (a pole at z = 1: an integrator)"
                                   : std::isfinite(b0) && std::isfinite(b1) ? "beyond the range of doubles"
                                                                            : "not finite (the estimate is not finite)");
    if (r.sample_time && !is_first_order_lag(-a1))
        reasons.emplace("time_constant", std::string("none (") + kPoleNotLag + ": no first-order continuous-time equivalent)");
    else if (r.sample_time && !std::isfinite(lag_time_constant(-a1, *r.sample_time))) {
        // The time constant is proportional to the sample time, so it is computed for a sample
        // time scaled to between 1 and 2, and the power of two is handed on separately. With
        // 0.001, e is -10 and the scaled sample time is 1.024.
        const int e = std::ilogb(*r.sample_time);  // -Ts / ln(pole) in units of 2^e
        reasons.emplace("time_constant", beyond_doubles(lag_time_constant(-a1, std::ldexp(*r.sample_time, -e)), e));
    }
}

std::string reason_for(const NumberReasons& reasons, const std::string& name) {
    const auto at = reasons.find(name);
    return at == reasons.end() ? "not finite" : at->second;
}

// An absent x is written the same way as a non-finite one.
void put_number(nlohmann::json& j, const std::string& name, std::optional<double> x, const NumberReasons& reasons) {
    if (x && std::isfinite(*x)) {
        j[name] = *x;
        return;
    }
    j[name] = nullptr;
    j[name + "_reason"] = reason_for(reasons, name);
}

// values must hold at least p * p entries. Nulls keep the matrix square, and one reason serves
// however many entries are not finite.
void put_matrix(nlohmann::json& j, const std::string& name, const std::vector<double>& values, std::size_t p,
                const NumberReasons& reasons) {
    nlohmann::json rows = nlohmann::json::array();
    bool all_finite = true;
    for (std::size_t i = 0; i < p; ++i) {
        nlohmann::json row = nlohmann::json::array();
        for (std::size_t k = 0; k < p; ++k) {
            const double x = values[i * p + k];
            all_finite = all_finite && std::isfinite(x);
            row.push_back(std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(nullptr));
        }
        rows.push_back(row);
    }
    j[name] = rows;
    if (!all_finite) j[name + "_reason"] = reason_for(reasons, name);
}

// With prefix "x_", "x_aic" becomes "aic" and names without the prefix are dropped.
NumberReasons prefixed(const NumberReasons& reasons, const std::string& prefix) {
    NumberReasons out;
    for (const auto& [name, why] : reasons)
        if (name.starts_with(prefix)) out.emplace(name.substr(prefix.size()), why);
    return out;
}

std::string shown(const std::string& formatted, double x, const NumberReasons& reasons, const std::string& name) {
    return std::isfinite(x) ? formatted : reason_for(reasons, name);
}

}  // namespace tf1::engine
