// Axes for the SVG pictures: "nice" tick values (1, 2 or 5 times a power of
// ten) with grid lines and labels, a legend, and the palette the curves use.
#pragma once

#include <string>
#include <vector>

#include "text/escape.h"  // xml_escaped, for the pictures' labels

namespace tf1::engine {

// Okabe-Ito colours: apart for colour-blind readers; paired with dash
// patterns and line widths so that they also stay apart in grey print.
namespace palette {
inline constexpr const char* blue = "#0072B2";
inline constexpr const char* orange = "#E69F00";
inline constexpr const char* vermillion = "#D55E00";
inline constexpr const char* sky = "#56B4E9";
inline constexpr const char* black = "#000000";
inline constexpr const char* grey = "#999999";
}  // namespace palette

// Numbers in SVG coordinates: fixed point, no exponent, no locale.
std::string svg_number(double x);

// Tick values covering [lo, hi]: multiples of a step 1, 2 or 5 x 10^k,
// chosen so that there are about `target` intervals.  The range may be
// widened to the outer ticks (see nice_range).
struct Ticks {
    double step = 1;
    std::vector<double> values;
};
Ticks nice_ticks(double lo, double hi, int target);

// The multiples of `step` in [lo, hi].
Ticks ticks_at(double lo, double hi, double step);

// [lo, hi] widened to whole tick steps; a flat or empty range gets a width.
// step: the tick step the range was widened to (0: none chosen; the axes
// then choose their own).
struct Range {
    double lo = 0, hi = 1;
    double step = 0;
};
Range nice_range(double lo, double hi, int target);

// The finite extent of several series; {0, 1} if none is finite.
Range data_range(std::initializer_list<const std::vector<double>*> series);

// A tick label: as few digits as the step needs.
std::string tick_label(double value, double step);

// A rectangle of the picture with a value range on each axis.
struct PlotArea {
    double left = 0, top = 0, width = 0, height = 0;
    Range x, y;
    double px(double v) const;
    double py(double v) const;
};

struct AxisLabels {
    std::string title;  // above the area
    std::string x;      // under the x ticks; empty: no label, no tick values
    std::string y;      // left of the y ticks, rotated
    int x_target = 8, y_target = 4;
};

// The area's background, grid lines at the ticks, tick labels, axis labels
// and title.  Ranges from nice_range keep their step, so the frame's edges
// fall on ticks.
std::string draw_axes(const PlotArea& area, const AxisLabels& labels);

// One legend entry: a short sample of the line (or a marker) and its name.
struct LegendEntry {
    std::string name;
    std::string colour;
    double width = 1.5;
    std::string dash;  // stroke-dasharray; empty: solid
    bool band = false; // a filled swatch instead of a line
    bool marker = false; // a hollow circle instead of a line
};

// Entries side by side, right-aligned at (right, top).
std::string draw_legend(double right, double top, const std::vector<LegendEntry>& entries);

}  // namespace tf1::engine
