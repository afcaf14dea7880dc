/*
 * Turns the input delay of a fit into lines of the text report and keys of the JSON. delay_text
 * and add_delay_json both write the delay used first and stop there when the fit carries no
 * search; with one, they go on to the fitted candidates and the plausible delays. A candidate's
 * RSS passes through held_rss in both, so the two agree on which losses a double can hold.
 */
#include "report/report_delay.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "fit/number_reasons.h"

#include "text/text_format.h"

namespace tf1::engine {
namespace {

// "5, 6, 7" as "5..7"; runs of consecutive delays joined.
std::string delay_list(const std::vector<std::size_t>& d) {
    std::string out;
    // Each pass writes one run and resumes after it: 5, 6, 7, 9 gives "5..7, 9", and an empty list
    // falls through to "none".
    for (std::size_t i = 0; i < d.size();) {
        std::size_t j = i;
        while (j + 1 < d.size() && d[j + 1] == d[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(d[i]) + (j > i ? ".." + std::to_string(d[j]) : "");
        i = j + 1;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

namespace {

// A candidate's RSS in the data's units, when a double holds it (not an
// overflow to infinity nor an underflow to zero).
std::optional<double> held_rss(const DelayCandidate& c) {
    const double x = c.rss();
    // A zero counts as held only if scaled_rss is zero too, a perfect fit; otherwise the value
    // underflowed.
    if (std::isfinite(x) && (x != 0 || c.scaled_rss == 0)) return x;
    return std::nullopt;
}

// Meant for candidates that held_rss turned down: a finite scaled_rss means the size is beyond a
// double, a non-finite one that the model output broke down.
std::string rss_reason(const DelayCandidate& c) {
    return std::isfinite(c.scaled_rss) ? beyond_doubles(c.scaled_rss, c.rss_exponent)
                                       : "not finite (the model output is not finite there)";
}

std::string rss_text(const DelayCandidate& c) {
    if (const std::optional<double> x = held_rss(c)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.6g", *x);
        return buffer;
    }
    return std::isfinite(c.scaled_rss) ? "about " + decimal_approx(c.scaled_rss, c.rss_exponent) : "not finite";
}

}  // namespace

std::string candidate_rss_text(const DelayCandidate& c) { return rss_text(c); }

std::string delay_text(const FitReport& r) {
    std::string out = "  delay      " + std::to_string(r.delay) + (r.delay == 1 ? " sample" : " samples");
    if (r.delay > 0) out += " (the model's input is u that much earlier; 0 before the record)";
    if (!r.delay_search) return out + "\n";
    const DelaySearch& s = *r.delay_search;
    out += "\n             chosen from 0.." + std::to_string(s.max) +
           (s.max_limited ? " (limited by the length of the record)" : "") +
           ": " + s.how + ":\n            ";
    for (const DelayCandidate& c : s.fitted) {
        char buffer[64];
        // The comma is left out by comparing addresses with the first candidate, which works
        // because the loop binds by reference, not by copy.
        std::snprintf(buffer, sizeof buffer, "%s %zu: RSS ", &c == &s.fitted.front() ? "" : ",", c.delay);
        out += buffer + rss_text(c) + (c.delay == r.delay ? " (chosen)" : "");
    }
    out += "\n             delays the data cannot reject (likelihood ratio n ln(RSS / lowest RSS) at most " +
           formatted("%.2f", kPlausibleDelayBound) + ", chi-square(1) at 95%): " + delay_list(s.plausible) + "\n";
    if (s.at_edge)
        out += "             AT THE EDGE: the chosen delay is the longest searched (the range could not be extended "
               "beyond " + std::to_string(s.max) + "); a longer delay may fit better: try --delay auto:MAX with a larger MAX\n";
    return out;
}

void add_delay_json(nlohmann::json& j, const FitReport& r) {
    j["delay"] = r.delay;
    // Without a search the remaining keys are absent, not null.
    if (!r.delay_search) return;
    j["delay_max"] = r.delay_search->max;
    nlohmann::json fitted = nlohmann::json::array();
    for (const DelayCandidate& c : r.delay_search->fitted) {
        nlohmann::json one = {{"delay", c.delay}};
        if (const std::optional<double> x = held_rss(c)) {
            one["rss"] = *x;
        } else {
            // JSON has no infinity, so a loss outside the range of a double becomes null with its
            // reason.
            one["rss"] = nullptr;
            one["rss_reason"] = rss_reason(c);
        }
        fitted.push_back(std::move(one));
    }
    j["delay_search"] = fitted;
    j["delay_choice"] = r.delay_search->how;
    j["delay_at_edge"] = r.delay_search->at_edge;
    j["delay_plausible"] = r.delay_search->plausible;
    j["delay_range"] = {{"first_max", r.delay_search->first_max}, {"limit", r.delay_search->limit}};
}

}  // namespace tf1::engine
