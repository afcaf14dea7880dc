#include "report/report_delay.h"

#include <cmath>
#include <cstdio>

namespace tf1::engine {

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
        std::snprintf(buffer, sizeof buffer, "%s %zu: RSS %.6g%s", &c == &s.fitted.front() ? "" : ",", c.delay, c.rss,
                      c.delay == r.delay ? " (chosen)" : "");
        out += buffer;
    }
    return out + "\n";
}

void add_delay_json(nlohmann::json& j, const FitReport& r) {
    j["delay"] = r.delay;
    if (!r.delay_search) return;
    j["delay_max"] = r.delay_search->max;
    nlohmann::json fitted = nlohmann::json::array();
    for (const DelayCandidate& c : r.delay_search->fitted)
        fitted.push_back({{"delay", c.delay}, {"rss", std::isfinite(c.rss) ? nlohmann::json(c.rss) : nlohmann::json(nullptr)}});
    j["delay_search"] = fitted;
    j["delay_choice"] = r.delay_search->how;
}

}  // namespace tf1::engine
