/*
 * Renders a finished fit as text, either a CSV table or an SVG drawing, and returns the string
 * without touching a file. For the drawing, make_panel derives a value range from the series,
 * frame draws the box with its limits, and polyline maps samples to pixels through the same Panel.
 * Series meant to be compared must therefore go into one make_panel call.
 */
#include "outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "numbers.h"

namespace tf1::engine {
namespace {

// Works in a single pass, so the "&" of an escape just written is not escaped again: "a<b" becomes
// "a&lt;b".
std::string escape_xml(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A rectangle in pixels and the value range it shows. SVG's y grows downwards, so hi maps to the
// top edge and lo to the bottom.
struct Panel {
    double left, top, width, height;
    double lo, hi;  // value range
    std::size_t n;
    // A single sample sits in the middle, which avoids 0/0. With left 70, width 800 and n 5,
    // sample 2 lands at 470.
    double x(std::size_t k) const { return left + width * (n > 1 ? static_cast<double>(k) / static_cast<double>(n - 1) : 0.5); }
    double y(double v) const { return top + height * (hi > lo ? (hi - v) / (hi - lo) : 0.5); }
};

Panel make_panel(double top, double height, std::size_t n, std::initializer_list<const std::vector<double>*> series) {
    double lo = INFINITY, hi = -INFINITY;
    for (const auto* s : series)
        for (const double v : *s)
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    // Without a finite value lo is still +infinity and hi -infinity, so the range falls back to
    // zero.
    if (!(lo <= hi)) lo = hi = 0;
    // Values 0 to 10 give the range -0.5 to 10.5; a constant 3 has no spread and gets 2 to 4.
    const double margin = (hi - lo) * 0.05 + (hi == lo ? 1 : 0);
    return {70, top, 800, height, lo - margin, hi + margin, n};
}

// At most ~2000 points per line: a long series is thinned evenly.
std::string polyline(const Panel& panel, const std::vector<double>& v, const char* colour) {
    std::ostringstream out;
    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.2\" points=\"";
    // 5000 values give step 2 and 2500 points. x takes the original index k, so thinning does not
    // shift the line.
    const std::size_t step = std::max<std::size_t>(1, v.size() / 2000);
    char buffer[48];
    for (std::size_t k = 0; k < v.size(); k += step) {
        // A skipped value leaves no gap: the line joins its neighbours directly.
        if (!std::isfinite(v[k])) continue;
        std::snprintf(buffer, sizeof buffer, "%.1f,%.1f ", panel.x(k), panel.y(v[k]));
        out << buffer;
    }
    out << "\"/>\n";
    return out.str();
}

std::string frame(const Panel& p, const std::string& title) {
    std::ostringstream out;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"white\" stroke=\"#888\"/>\n",
                  p.left, p.top, p.width, p.height);
    out << buffer;
    std::snprintf(buffer, sizeof buffer, "<text x=\"%.0f\" y=\"%.0f\" font-size=\"13\">%s</text>\n", p.left, p.top - 6,
                  escape_xml(title).c_str());
    out << buffer;
    // These are the widened limits, not the smallest and largest value of the data.
    for (const double v : {p.lo, p.hi}) {
        std::snprintf(buffer, sizeof buffer, "<text x=\"%.0f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"end\">%.4g</text>\n",
                      p.left - 4, p.y(v) + 4, v);
        out << buffer;
    }
    return out.str();
}

}  // namespace

// Rows are counted by u, so y, model_output and residual must be at least as long.
std::string sample_table_csv(const FitReport& r) {
    std::string out = "u,y,model,residual\n";
    for (std::size_t k = 0; k < r.data.u.size(); ++k)
        out += format_double(r.data.u[k]) + "," + format_double(r.data.y[k]) + "," + format_double(r.model_output[k]) +
               "," + format_double(r.outcome.residual[k]) + "\n";
    return out;
}

std::string plot_svg(const FitReport& r) {
    const std::size_t n = r.data.y.size();
    const Panel top = make_panel(40, 300, n, {&r.data.y, &r.model_output});
    // The same n as above keeps each sample at the same x in both panels.
    const Panel bottom = make_panel(390, 150, n, {&r.outcome.residual});
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"580\" viewBox=\"0 0 900 580\" "
           "font-family=\"sans-serif\">\n"
        << "<rect width=\"900\" height=\"580\" fill=\"#f8f8f8\"/>\n";
    char fit[64];
    std::snprintf(fit, sizeof fit, " (fit %.2f %%)", r.stats.fit_percent);
    out << frame(top, r.data.file + ": measured y (grey) and model output (blue)" + fit);
    out << polyline(top, r.data.y, "#999999") << polyline(top, r.model_output, "#1f5fbf");
    out << frame(bottom, "residual: model output - y");
    // Residuals from 1 to 2 give a range of 0.95 to 2.05, where a zero line would fall outside the
    // box.
    if (bottom.lo < 0 && bottom.hi > 0) {
        char zero[160];
        std::snprintf(zero, sizeof zero, "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ccc\"/>\n",
                      bottom.left, bottom.left + bottom.width, bottom.y(0), bottom.y(0));
        out << zero;
    }
    out << polyline(bottom, r.outcome.residual, "#c0392b");
    // n is unsigned, so n - 1 would wrap round for empty data.
    out << "<text x=\"470\" y=\"570\" font-size=\"11\" text-anchor=\"middle\">sample (0 .. " << (n == 0 ? 0 : n - 1)
        << ")</text>\n</svg>\n";
    return out.str();
}

}  // namespace tf1::engine
