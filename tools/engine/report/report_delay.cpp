#include "report/report_delay.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "fit/number_reasons.h"

namespace tf1::engine {

namespace {

// A candidate's RSS in the data's units, when a double holds it (not an
// overflow to infinity nor an underflow to zero).
std::optional<double> held_rss(const DelayCandidate& c) {
    const double x = c.rss();
    if (std::isfinite(x) && (x != 0 || c.scaled_rss == 0)) return x;
    return std::nullopt;
}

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
        std::snprintf(buffer, sizeof buffer, "%s %zu: RSS ", &c == &s.fitted.front() ? "" : ",", c.delay);
        out += buffer + rss_text(c) + (c.delay == r.delay ? " (chosen)" : "");
    }
    return out + "\n";
}

void add_delay_json(nlohmann::json& j, const FitReport& r) {
    j["delay"] = r.delay;
    if (!r.delay_search) return;
    j["delay_max"] = r.delay_search->max;
    nlohmann::json fitted = nlohmann::json::array();
    for (const DelayCandidate& c : r.delay_search->fitted) {
        nlohmann::json one = {{"delay", c.delay}};
        if (const std::optional<double> x = held_rss(c)) {
            one["rss"] = *x;
        } else {
            one["rss"] = nullptr;
            one["rss_reason"] = rss_reason(c);
        }
        fitted.push_back(std::move(one));
    }
    j["delay_search"] = fitted;
    j["delay_choice"] = r.delay_search->how;
}

}  // namespace tf1::engine
