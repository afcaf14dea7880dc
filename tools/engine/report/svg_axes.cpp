/*
 * Computes tick values, axis ranges and labels, and draws axes and legends as SVG fragments. A
 * chart typically takes the extent of its data, widens it to whole tick steps, stores the ranges
 * in a plot area, and then uses that area both to draw the frame and to map its curves, so grid
 * and curves share one scale. The step chosen while widening travels with the range, which keeps
 * the ticks on the frame's edges. Ranges that are empty, flat or not finite get fallbacks, so no
 * mapping divides by zero.
 */
#include "report/svg_axes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace tf1::engine {
namespace {

// Approximate width of a label in the pictures' 11-pixel sans-serif font.
double text_width(const std::string& s) { return 6.2 * static_cast<double>(s.size()); }

}  // namespace

// A value that is not finite becomes 0.0, since SVG has no such number. Small negatives such as
// -0.04 round to "-0.0", which is turned into "0.0".
std::string svg_number(double x) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f", std::isfinite(x) ? x : 0.0);
    return std::string(buffer) == "-0.0" ? "0.0" : buffer;
}

// For 0 to 10 with a target of 4, the raw step is 2.5 and its magnitude 1, so the step becomes 2
// and the ticks run 0, 2, 4, 6, 8, 10. The target is thus only approximate. An invalid range
// returns no ticks and the default step of 1.
Ticks nice_ticks(double lo, double hi, int target) {
    if (!(std::isfinite(lo) && std::isfinite(hi) && hi > lo)) return {};
    // Differences of halves: the same bits as hi - lo, without overflow for
    // data near the largest double.
    const double raw = (hi * 0.5 - lo * 0.5) / std::max(1, target) * 2;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    return ticks_at(lo, hi, (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * magnitude);
}

Ticks ticks_at(double lo, double hi, double step) {
    Ticks t;
    if (!(std::isfinite(lo) && std::isfinite(hi) && hi > lo && step > 0)) return t;
    t.step = step;
    // The slack absorbs rounding in the division. In doubles 0.3 / 0.1 falls just under 3, and
    // without the slack the tick at 0.3 would be lost from the top of the range.
    const double first = std::ceil(lo / t.step - 1e-9), last = std::floor(hi / t.step + 1e-9);
    if (!(std::isfinite(first) && std::isfinite(last))) return Ticks{};
    // Each tick is computed as a multiple of the step, so rounding errors do not add up along the
    // axis. The cap of 100 bounds the work when the step is tiny compared with the range.
    for (double k = first; k <= last && t.values.size() < 100; k += 1) {
        const double v = k * t.step;
        if (!std::isfinite(v)) continue;  // a step near the largest double
        t.values.push_back(v == 0 ? 0.0 : v);  // no -0
    }
    return t;
}

// For 0.3 to 9.2 with a target of 4, the step is 2 and the result is 0 to 10. Limits that are
// reversed or not finite give 0 to 1 with no step.
Range nice_range(double lo, double hi, int target) {
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo <= hi)) return {0, 1};
    // A flat range needs a width before a step can be found: 5 becomes 4.5 to 5.5, and 0 becomes
    // -1 to 1. The clamps keep the limits finite near the largest double.
    if (hi == lo) {
        const double w = lo == 0 ? 1 : std::abs(lo) * 0.1;
        lo = std::max(lo - w, -DBL_MAX);
        hi = std::min(hi + w, DBL_MAX);
    }
    const double step = nice_ticks(lo, hi, target).step;
    // Here the slack works inward: a limit that already lies on a tick, but for rounding, is not
    // pushed out by another whole step.
    const double a = std::floor(lo / step + 1e-9) * step, b = std::ceil(hi / step - 1e-9) * step;
    // If widening overflows, the unwidened limits are returned with a step of 0, and draw_axes
    // then chooses its own ticks.
    if (!(std::isfinite(a) && std::isfinite(b) && b > a)) return {lo, hi};
    return {a, b, step};
}

Range data_range(std::initializer_list<const std::vector<double>*> series) {
    double lo = INFINITY, hi = -INFINITY;
    for (const auto* s : series)
        for (const double v : *s)
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    // With no finite value, lo is still plus infinity and hi minus infinity, so this test fails
    // and the default range is used.
    if (!(lo <= hi)) return {0, 1};
    return {lo, hi};
}

std::string tick_label(double value, double step) {
    char buffer[48];
    // A tick that is zero but for rounding would otherwise print as something like 1e-17.
    if (std::abs(value) < step * 1e-6) value = 0;
    const double a = std::abs(value);
    if ((a >= 1e6 || step < 1e-5) && value != 0) {
        std::snprintf(buffer, sizeof buffer, "%.3g", value);
    } else {
        // A step of 0.5 needs one decimal and a step of 20 needs none. The slack guards against a
        // logarithm that lands just below a whole number, which would add a needless decimal.
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    }
    return buffer;
}

// Halving each term before subtracting avoids overflow for limits near the largest double. A range
// without width maps to the middle. Values outside the range are not clamped and land outside the
// area.
double PlotArea::px(double v) const {
    return left + width * (x.hi > x.lo ? (v * 0.5 - x.lo * 0.5) / (x.hi * 0.5 - x.lo * 0.5) : 0.5);
}

// SVG's y grows downwards, so the distance is measured from the top of the range: y.hi falls on
// the top edge and y.lo on the bottom.
double PlotArea::py(double v) const {
    return top + height * (y.hi > y.lo ? (y.hi * 0.5 - v * 0.5) / (y.hi * 0.5 - y.lo * 0.5) : 0.5);
}

std::string draw_axes(const PlotArea& a, const AxisLabels& labels) {
    const std::string left = svg_number(a.left), right = svg_number(a.left + a.width);
    const std::string top = svg_number(a.top), bottom = svg_number(a.top + a.height);
    std::string out = "<g class=\"axes\">\n";
    out += "<rect x=\"" + left + "\" y=\"" + top + "\" width=\"" + svg_number(a.width) + "\" height=\"" +
           svg_number(a.height) + "\" fill=\"#ffffff\" stroke=\"#777777\"/>\n";
    // Reuses the step the range was widened to. Choosing a new one from the widened limits could
    // give a different step, and ticks that miss the frame's edges.
    const auto ticks = [](const Range& r, int target) {
        return r.step > 0 ? ticks_at(r.lo, r.hi, r.step) : nice_ticks(r.lo, r.hi, target);
    };
    const Ticks xt = ticks(a.x, labels.x_target), yt = ticks(a.y, labels.y_target);
    // The horizontal line at zero is drawn darker. The exact comparison works because ticks_at
    // makes that tick exactly 0.
    for (const double v : yt.values) {
        const std::string y = svg_number(a.py(v));
        out += "<line x1=\"" + left + "\" x2=\"" + right + "\" y1=\"" + y + "\" y2=\"" + y + "\" stroke=\"" +
               (v == 0 ? "#9a9a9a" : "#e3e3e3") + "\"/>\n";
        out += "<text x=\"" + svg_number(a.left - 5) + "\" y=\"" + svg_number(a.py(v) + 4) +
               "\" font-size=\"11\" text-anchor=\"end\">" + tick_label(v, yt.step) + "</text>\n";
    }
    for (const double v : xt.values) {
        const std::string x = svg_number(a.px(v));
        out += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + top + "\" y2=\"" + bottom + "\" stroke=\"#e3e3e3\"/>\n";
        // Without an x label the tick values are left out too, but the grid lines stay.
        if (!labels.x.empty())
            out += "<text x=\"" + x + "\" y=\"" + svg_number(a.top + a.height + 14) +
                   "\" font-size=\"11\" text-anchor=\"middle\">" + tick_label(v, xt.step) + "</text>\n";
    }
    if (!labels.x.empty())
        out += "<text x=\"" + svg_number(a.left + a.width / 2) + "\" y=\"" + svg_number(a.top + a.height + 30) +
               "\" font-size=\"12\" text-anchor=\"middle\">" + xml_escaped(labels.x) + "</text>\n";
    if (!labels.y.empty()) {
        // The rotation is about the label's own anchor point, so the text turns in place and stays
        // centred on the area's height.
        const std::string x = svg_number(a.left - 48), y = svg_number(a.top + a.height / 2);
        out += "<text x=\"" + x + "\" y=\"" + y + "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 " + x +
               " " + y + ")\">" + xml_escaped(labels.y) + "</text>\n";
    }
    if (!labels.title.empty())
        out += "<text x=\"" + left + "\" y=\"" + svg_number(a.top - 8) + "\" font-size=\"13\" font-weight=\"bold\">" +
               xml_escaped(labels.title) + "</text>\n";
    return out + "</g>\n";
}

std::string draw_legend(double right, double top, const std::vector<LegendEntry>& entries) {
    double total = 0;
    // This width must match the advance at the end of the drawing loop, or the legend no longer
    // ends at the right edge. A name of 5 bytes takes 34 + 31 + 14 = 79 units.
    for (const LegendEntry& e : entries) total += 34 + text_width(e.name) + 14;
    double x = right - total;
    std::string out = "<g class=\"legend\">\n";
    for (const LegendEntry& e : entries) {
        const std::string y = svg_number(top);
        // An entry with both flags set is drawn as a marker, because that test comes first.
        if (e.marker)
            out += "<circle cx=\"" + svg_number(x + 14) + "\" cy=\"" + y + "\" r=\"2.6\" fill=\"none\" stroke=\"" + e.colour +
                   "\" stroke-width=\"" + svg_number(e.width) + "\"/>\n";
        else if (e.band)
            out += "<rect x=\"" + svg_number(x) + "\" y=\"" + svg_number(top - 5) + "\" width=\"28\" height=\"10\" fill=\"" +
                   e.colour + "\" fill-opacity=\"0.35\"/>\n";
        else
            out += "<line x1=\"" + svg_number(x) + "\" x2=\"" + svg_number(x + 28) + "\" y1=\"" + y + "\" y2=\"" + y +
                   "\" stroke=\"" + e.colour + "\" stroke-width=\"" + svg_number(e.width) + "\"" +
                   (e.dash.empty() ? "" : " stroke-dasharray=\"" + e.dash + "\"") + "/>\n";
        out += "<text x=\"" + svg_number(x + 34) + "\" y=\"" + svg_number(top + 4) + "\" font-size=\"11\">" +
               xml_escaped(e.name) + "</text>\n";
        x += 34 + text_width(e.name) + 14;
    }
    return out + "</g>\n";
}

}  // namespace tf1::engine
