/*
 * Draws the charts of a model fit as SVG text. Each chart function chooses its axis ranges, lays
 * out one or more PlotArea panels that map data to pixels, then appends axes, curves, marks and a
 * legend to the picture's body. SVG paints in document order, so the order of the appends decides
 * what lies on top. Samples that are not finite are left out of the curves, and charts over time
 * use a step of 1 when no sample time is given. svg_document or svg_inline then wraps the finished
 * body in its svg element.
 */
#include "report/svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "report/svg_axes.h"
#include "text/text_format.h"

namespace tf1::engine {
namespace {

std::string short_number(double x) { return formatted("%.4g", x); }

// The trailing space separates the points of a points attribute. band_polygon splits its text at
// these spaces, so the pair itself must hold none.
std::string point(const PlotArea& a, double x, double y) { return svg_number(a.px(x)) + "," + svg_number(a.py(y)) + " "; }

// The points of a series over sample k at x = k dt.  A series longer than
// twice the area's width in pixels keeps, per pixel column, its smallest and
// largest value (in the order they occur), so that no excursion is lost.
// stairs: drawn as a held value (an input between samples).
std::string series_points(const PlotArea& a, const std::vector<double>& v, double dt, bool stairs) {
    std::string out;
    const std::size_t n = v.size();
    const std::size_t columns = static_cast<std::size_t>(std::max(1.0, a.width));
    // With no more than two samples per pixel column there is nothing to thin: an area 790 wide
    // draws up to 1580 samples one by one.
    if (n <= 2 * columns) {
        for (std::size_t k = 0; k < n; ++k) {
            if (!std::isfinite(v[k])) continue;
            const double x = static_cast<double>(k) * dt;
            // A held value needs a corner: at the new sample's x comes first the old value, then
            // the new one. Values 0 then 1 with dt = 1 give (0,0), (1,0), (1,1).
            if (stairs && k > 0 && std::isfinite(v[k - 1])) out += point(a, x, v[k - 1]);
            out += point(a, x, v[k]);
        }
        return out;
    }
    std::size_t k = 0;
    while (k < n) {
        // The inner loop starts at k itself, which lies in this column, so for finite positions j
        // moves on at least once and k = j below makes progress.
        const double column = std::floor(a.px(static_cast<double>(k) * dt));
        std::size_t lo = k, hi = k, j = k;
        for (; j < n && std::floor(a.px(static_cast<double>(j) * dt)) == column; ++j) {
            if (!std::isfinite(v[j])) continue;
            // lo and hi start at k, which may not be finite; the first finite sample then replaces
            // it. In a column without one they stay there, and the test below writes nothing.
            if (!std::isfinite(v[lo]) || v[j] < v[lo]) lo = j;
            if (!std::isfinite(v[hi]) || v[j] > v[hi]) hi = j;
        }
        // Writing the earlier index first keeps x from running backwards. Values 3, 9, 1 in one
        // column give hi = 1 and lo = 2, so 9 is written before 1. A column of equal values writes
        // its point twice.
        for (const std::size_t i : {std::min(lo, hi), std::max(lo, hi)})
            if (std::isfinite(v[i])) out += point(a, static_cast<double>(i) * dt, v[i]);
        k = j;
    }
    return out;
}

// extra is pasted into the tag as it stands, so it must hold complete attributes with a leading
// space.
std::string polyline(const std::string& points, const char* colour, double width, const std::string& extra = "") {
    return "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" + svg_number(width) +
           "\" stroke-linejoin=\"round\"" + extra + " points=\"" + points + "\"/>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* colour, double width,
                 const std::string& dash = "") {
    return "<line x1=\"" + svg_number(x1) + "\" y1=\"" + svg_number(y1) + "\" x2=\"" + svg_number(x2) + "\" y2=\"" +
           svg_number(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + svg_number(width) + "\"" +
           (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + "/>\n";
}

// Only s is escaped here, so callers pass names and titles raw; anchor and colour must already be
// plain attribute values.
std::string text(double x, double y, const std::string& s, const char* anchor = "start", const char* colour = "#000000") {
    return "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" font-size=\"11\" text-anchor=\"" + anchor +
           "\" fill=\"" + colour + "\">" + xml_escaped(s) + "</text>\n";
}

SvgPicture blank_picture(double width, double height, std::string label) {
    SvgPicture p;
    p.width = width;
    p.height = height;
    p.label = std::move(label);
    return p;
}

// radius is text copied straight into the attribute. width counts only for a hollow circle, whose
// outline is all that shows.
std::string circle(double cx, double cy, const char* radius, const char* colour, bool filled, double width = 1.5) {
    return "<circle cx=\"" + svg_number(cx) + "\" cy=\"" + svg_number(cy) + "\" r=\"" + radius + "\" fill=\"" +
           (filled ? colour : "none") + "\"" +
           (filled ? "" : " stroke=\"" + std::string(colour) + "\" stroke-width=\"" + svg_number(width) + "\"") + "/>\n";
}

// A column's name for a label: "'u'" (found by its header) shown as "u".
std::string column_label(const std::string& name) {
    // The length test keeps a lone quote mark, which is both first and last character, from being
    // taken for a quoted name.
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') return name.substr(1, name.size() - 2);
    return name;
}

// A range symmetric about zero that holds every finite value and `at_least`.
Range symmetric_range(const std::vector<double>& v, double at_least, int target) {
    // Starting from at_least puts a floor under the range: with at_least 1, the values {-3, 2} ask
    // nice_range for -3 to 3, and {0.2} for -1 to 1.
    double m = at_least;
    for (const double x : v)
        if (std::isfinite(x)) m = std::max(m, std::abs(x));
    return nice_range(-m, m, target);
}

}  // namespace

std::string svg_document(const SvgPicture& p) {
    const std::string w = svg_number(p.width), h = svg_number(p.height);
    // The background rectangle comes before the body so that it lies beneath it. The body goes in
    // unescaped, being markup already, whereas the label is plain text.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"sans-serif\" role=\"img\" aria-label=\"" +
           xml_escaped(p.label) + "\">\n<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#fafafa\"/>\n" + p.body +
           "</svg>\n";
}

std::string svg_inline(const SvgPicture& p, const std::string& id) {
    const std::string w = svg_number(p.width), h = svg_number(p.height);
    return "<svg id=\"" + xml_escaped(id) + "\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"sans-serif\" role=\"img\" aria-label=\"" + xml_escaped(p.label) + "\">\n" + p.body +
           "</svg>\n";
}

// The three panels share the range x, so a moment lies at the same horizontal place in each. The
// four series pointers must be set, since they are dereferenced without a test; the axis length
// follows y.
SvgPicture time_series_chart(const TimeSeries& s) {
    SvgPicture pic = blank_picture(900, 585, "input, measured and model output, and residuals of " + s.title);
    const std::size_t n = s.y->size();
    const double dt = s.sample_time.value_or(1.0);
    // n samples span n - 1 steps: 1001 samples at 0.1 s reach to 100 s. The test on n keeps the
    // unsigned n - 1 from wrapping for an empty series.
    const Range x = nice_range(0, static_cast<double>(n > 0 ? n - 1 : 0) * dt, 10);
    const std::string x_name = s.sample_time ? "time (s)" : "sample";

    PlotArea input{80, 34, 790, 95, x, nice_range(data_range({s.u}).lo, data_range({s.u}).hi, 2)};
    PlotArea output{80, 178, 790, 220, x, {}};
    // One range over both series draws measurement and model to the same scale.
    const Range yr = data_range({s.y, s.model});
    output.y = nice_range(yr.lo, yr.hi, 5);
    PlotArea residual{80, 448, 790, 95, x, symmetric_range(*s.residual, 0, 2)};

    char fit[64];
    std::snprintf(fit, sizeof fit, "fit %.2f %%", s.fit_percent);
    const std::string u_name = column_label(s.u_name), y_name = column_label(s.y_name);
    std::string& b = pic.body;
    b += draw_axes(input, {"Input " + u_name, "", u_name, 10, 2});
    b += polyline(series_points(input, *s.u, dt, true), "#444444", 1.0);
    b += draw_axes(output, {"Output " + y_name + ": measured and model, " + fit, "", y_name, 10, 5});
    // The wide measured line goes first; drawn after the model's thin line it would largely hide
    // it.
    b += polyline(series_points(output, *s.y, dt, false), palette::orange, 3.2, " stroke-opacity=\"0.85\"");
    b += polyline(series_points(output, *s.model, dt, false), palette::blue, 1.3);
    b += draw_legend(output.left + output.width, output.top - 12,
                     {{"measured " + y_name, palette::orange, 3.2, "", false},
                      {"model output", palette::blue, 1.3, "", false}});
    // Only this lowest panel names the x axis; the two above pass an empty name.
    b += draw_axes(residual, {"Residual: model output \u2212 measured", x_name, "residual", 10, 2});
    b += polyline(series_points(residual, *s.residual, dt, false), palette::vermillion, 1.0);
    return pic;
}

SvgPicture output_detail_chart(const TimeSeries& s, std::size_t count) {
    SvgPicture pic = blank_picture(900, 290, "measured and model output, first samples, of " + s.title);
    // count is cut to the size of y. The model series must be at least that long too, for the
    // copies below.
    count = std::min(count, s.y->size());
    const double dt = s.sample_time.value_or(1.0);
    // Copying just these samples makes data_range fit the y axis to them and not to the whole
    // record.
    const std::vector<double> y(s.y->begin(), s.y->begin() + static_cast<std::ptrdiff_t>(count));
    const std::vector<double> model(s.model->begin(), s.model->begin() + static_cast<std::ptrdiff_t>(count));
    const Range yr = data_range({&y, &model});
    const PlotArea a{80, 34, 790, 200, nice_range(0, static_cast<double>(count > 0 ? count - 1 : 0) * dt, 10),
                     nice_range(yr.lo, yr.hi, 5)};
    const std::string y_name = column_label(s.y_name);
    std::string& b = pic.body;
    b += draw_axes(a, {"Detail: the first " + std::to_string(count) + " samples of " + y_name,
                       s.sample_time ? "time (s)" : "sample", y_name, 10, 5});
    for (std::size_t k = 0; k < count; ++k)
        if (std::isfinite(y[k]))
            b += circle(a.px(static_cast<double>(k) * dt), a.py(y[k]), "2.6", palette::orange, false);
    b += polyline(series_points(a, model, dt, false), palette::blue, 1.6);
    b += draw_legend(a.left + a.width, a.top - 12,
                     {{"measured " + y_name, palette::orange, 1.5, "", false, true},
                      {"model output", palette::blue, 1.6, "", false}});
    return pic;
}

SvgPicture correlation_chart(const Correlations& c) {
    SvgPicture pic = blank_picture(440, 250, c.title);
    // With no values, last is first_lag - 1, and the maximum below lifts it back to first_lag, so
    // the axis still has a width. With 21 values from lag 0 the axis runs from -1 to 21, which
    // keeps the outer stems off the frame.
    const int last = c.first_lag + static_cast<int>(c.values.size()) - 1;
    const double lo = static_cast<double>(c.first_lag) - 1, hi = static_cast<double>(std::max(last, c.first_lag)) + 1;
    // Lags are whole numbers: a tick between two of them would name no lag.
    const Range x{lo, hi, std::max(1.0, nice_ticks(lo, hi, 6).step)};
    // The factor leaves room around the band when all the correlations are small: a band of 0.1
    // asks for a range of at least 0.16 either way.
    const PlotArea a{62, 34, 360, 165, x, symmetric_range(c.values, 1.6 * c.band, 4)};
    std::string& b = pic.body;
    b += draw_axes(a, {c.title, "lag (samples)", "correlation", 6, 4});
    // Pixel y grows downwards, so the upper edge has the smaller number and bottom - top is the
    // rectangle's height.
    const double top = a.py(c.band), bottom = a.py(-c.band);
    b += "<rect x=\"" + svg_number(a.left) + "\" y=\"" + svg_number(top) + "\" width=\"" + svg_number(a.width) +
         "\" height=\"" + svg_number(bottom - top) + "\" fill=\"" + palette::sky + "\" fill-opacity=\"0.3\"/>\n";
    for (const double y : {top, bottom}) b += line(a.left, y, a.left + a.width, y, palette::blue, 1, "5 3");
    if (c.values.empty()) b += text(a.left + a.width / 2, a.top + 20, "not computable: " + c.empty_because, "middle");
    for (std::size_t k = 0; k < c.values.size(); ++k) {
        const double v = c.values[k], lag = c.first_lag + static_cast<double>(k);
        if (!std::isfinite(v)) continue;
        // A value exactly on the band's edge counts as inside.
        const bool outside = std::abs(v) > c.band;
        const char* colour = outside ? palette::vermillion : palette::black;
        b += line(a.px(lag), a.py(0), a.px(lag), a.py(v), colour, outside ? 3 : 1.5);
        b += circle(a.px(lag), a.py(v), outside ? "3.5" : "2.5", colour, true);
    }
    b += draw_legend(a.left + a.width, a.top + a.height + 44,
                     {{"99% band \u00b1" + short_number(c.band), palette::sky, 1, "", true},
                      {"outside the band", palette::vermillion, 3, "", false}});
    return pic;
}

SvgPicture step_response_chart(const StepChart& s) {
    SvgPicture pic = blank_picture(900, 300, "step response of the estimate with its 95% band");
    const std::size_t n = s.response.size();
    const double dt = s.sample_time.value_or(1.0);
    // Half-widths that do not match the response sample for sample are ignored, and the chart is
    // drawn without a band.
    const bool band = s.half_width.size() == n && n > 0;
    std::vector<double> upper = s.response, lower = s.response;
    if (band)
        for (std::size_t k = 0; k < n; ++k) {
            upper[k] += s.half_width[k];
            lower[k] -= s.half_width[k];
        }
    // These two values join the range so that the axis takes in both zero and the final level,
    // even if the response has not settled by its last sample. A gain that is not finite adds only
    // zero.
    const std::vector<double> zero{0.0, std::isfinite(s.dc_gain) ? s.dc_gain : 0.0};
    const Range yr = data_range({&upper, &lower, &zero});
    const PlotArea a{80, 34, 790, 200, nice_range(0, static_cast<double>(n > 0 ? n - 1 : 0) * dt, 10),
                     nice_range(yr.lo, yr.hi, 5)};
    std::string& b = pic.body;
    b += draw_axes(a, {"Step response of the estimate (unit step in u at time 0)", s.sample_time ? "time (s)" : "sample",
                       "output", 10, 5});
    if (band) {
        // The upper edge forwards, then the lower edge backwards.
        std::string points;
        for (std::size_t k = 0; k < n; ++k)
            if (std::isfinite(upper[k])) points += point(a, static_cast<double>(k) * dt, upper[k]);
        // Testing before the decrement takes effect lets k run from n - 1 down to 0 without the
        // unsigned index wrapping in the body.
        for (std::size_t k = n; k-- > 0;)
            if (std::isfinite(lower[k])) points += point(a, static_cast<double>(k) * dt, lower[k]);
        b += "<polygon fill=\"" + std::string(palette::sky) + "\" fill-opacity=\"0.45\" stroke=\"none\" points=\"" +
             points + "\"/>\n";
    }
    // The legend grows alongside the drawing, under the same conditions, so that it names only
    // what was drawn.
    std::vector<LegendEntry> legend{{"step response", palette::blue, 2, "", false}};
    if (band) legend.push_back({"95% band", palette::sky, 1, "", true});
    if (std::isfinite(s.dc_gain) && s.dc_gain >= a.y.lo && s.dc_gain <= a.y.hi) {
        b += line(a.left, a.py(s.dc_gain), a.left + a.width, a.py(s.dc_gain), palette::grey, 1.2, "6 4");
        legend.push_back({"DC gain " + short_number(s.dc_gain), palette::grey, 1.2, "6 4", false});
    }
    b += polyline(series_points(a, s.response, dt, false), palette::blue, 2);
    // Without a dead time theta is 0, which the time constant's mark below still needs as its
    // starting point. The optional itself is tested next, so that no dead-time line appears in
    // that case.
    const double theta = s.dead_time.value_or(0.0);
    if (s.dead_time && theta >= a.x.lo && theta <= a.x.hi) {
        b += line(a.px(theta), a.top, a.px(theta), a.top + a.height, palette::black, 1.2, "2 3");
        b += text(a.px(theta) + 4, a.top + 14, "\u03b8 = " + short_number(theta) + " s");
        legend.push_back({"dead time", palette::black, 1.2, "2 3", false});
    }
    if (s.time_constant && std::isfinite(*s.time_constant) && theta + *s.time_constant <= a.x.hi) {
        // A first-order step response covers 1 - 1/e, about 63.2 %, of its final value one time
        // constant after the dead time. With gain 2, dead time 1 and time constant 4 the mark sits
        // at t = 5 and level 1.264. It is computed from these figures, not read off the response.
        const double t = theta + *s.time_constant, v = 0.632 * s.dc_gain;
        b += line(a.px(t), a.py(v), a.px(t), a.top + a.height, palette::orange, 1.6, "6 3");
        b += line(a.left, a.py(v), a.px(t), a.py(v), palette::orange, 1.0, "6 3");
        b += circle(a.px(t), a.py(v), "4", palette::orange, false, 2);
        b += text(a.px(t) + 6, a.py(v) + 16, "\u03c4 = " + short_number(*s.time_constant) + " s (63.2 %)");
        legend.push_back({"time constant", palette::orange, 1.6, "6 3", false});
    }
    b += draw_legend(a.left + a.width, a.top + a.height + 50, legend);
    return pic;
}

namespace {

// A shaded band between two series: the upper edge forwards, then the lower
// edge backwards, point by point.
std::string band_polygon(const PlotArea& a, const std::vector<double>& lower, const std::vector<double>& upper, double dt,
                         const char* colour, const char* opacity) {
    // Going through series_points thins the edges per pixel column as it does the curves, so a
    // long record does not make a huge polygon.
    std::string points = series_points(a, upper, dt, false);
    const std::string low = series_points(a, lower, dt, false);
    std::vector<std::string> back;
    // Cuts the text back into its points so that they can be appended in reverse: the points 1,2
    // and 3,4 come out as 3,4 and 1,2. Without the reversal the outline would cross itself.
    for (std::size_t at = 0, next; at < low.size(); at = next + 1) {
        next = low.find(' ', at);
        if (next == std::string::npos) next = low.size();
        if (next > at) back.push_back(low.substr(at, next - at));
    }
    for (auto it = back.rbegin(); it != back.rend(); ++it) points += *it + " ";
    return "<polygon fill=\"" + std::string(colour) + "\" fill-opacity=\"" + opacity + "\" stroke=\"none\" points=\"" +
           points + "\"/>\n";
}

}  // namespace

SvgPicture band_chart(const BandChart& c) {
    SvgPicture pic = blank_picture(900, 520, "model output with its 95% band against the measured output of " + c.title);
    const std::size_t n = c.y->size();
    const double dt = c.sample_time.value_or(1.0);
    // The pointers are tested before their sizes are read, so an absent series just switches its
    // band off. The widened band is drawn only together with the plain one.
    const bool band = c.lower && c.upper && c.lower->size() == n && c.upper->size() == n && n > 0;
    const bool wide = band && c.prediction && c.prediction->size() == n;
    const Range x = nice_range(0, static_cast<double>(n > 0 ? n - 1 : 0) * dt, 10);
    const Range yr = data_range({c.y, c.model});
    const PlotArea top{80, 34, 790, 200, x, nice_range(yr.lo, yr.hi, 5)};
    const std::string y_name = column_label(c.y_name), x_name = c.sample_time ? "time (s)" : "sample";
    std::string& b = pic.body;
    b += draw_axes(top, {"Validation: the model's response to its input, held as fitted", "", y_name, 10, 5});
    b += polyline(series_points(top, *c.y, dt, false), palette::orange, 3.2, " stroke-opacity=\"0.85\"");
    b += polyline(series_points(top, *c.model, dt, false), palette::blue, 1.3);
    b += draw_legend(top.left + top.width, top.top - 12,
                     {{"measured " + y_name, palette::orange, 3.2, "", false}, {"model output", palette::blue, 1.3, "", false}});
    // Beneath, about the model output: what the band says of the measurement.
    std::vector<double> off(n), low(n), high(n), wide_low(n), wide_high(n);
    // Everything is taken relative to the model output, which becomes the zero line. With y = 5,
    // model 4 and a band from 3.5 to 4.5, off is 1 and the band runs from -0.5 to 0.5. The sign is
    // the opposite of TimeSeries::residual. NAN marks an absent band, and symmetric_range skips
    // it.
    for (std::size_t k = 0; k < n; ++k) {
        off[k] = (*c.y)[k] - (*c.model)[k];
        low[k] = band ? (*c.lower)[k] - (*c.model)[k] : NAN;
        high[k] = band ? (*c.upper)[k] - (*c.model)[k] : NAN;
        wide_low[k] = wide ? -(*c.prediction)[k] : NAN;
        wide_high[k] = wide ? (*c.prediction)[k] : NAN;
    }
    // The range is symmetric about zero, so the upper half-width accounts for the lower one as
    // well.
    std::vector<double> both = off;
    both.insert(both.end(), wide_high.begin(), wide_high.end());
    const PlotArea below{80, 290, 790, 170, x, symmetric_range(both, 0, 4)};
    b += draw_axes(below, {"Measured less model output, with the bands about the model output", x_name,
                           "y \u2212 model", 10, 4});
    // The wider band goes first, the narrower one over it and the differences last, so that none
    // is covered by a larger shape.
    if (wide) b += band_polygon(below, wide_low, wide_high, dt, palette::grey, "0.25");
    if (band) b += band_polygon(below, low, high, dt, palette::sky, "0.7");
    b += polyline(series_points(below, off, dt, false), palette::vermillion, 1.0);
    std::vector<LegendEntry> legend{{"measured \u2212 model", palette::vermillion, 1.0, "", false}};
    if (band) legend.push_back({"95% band (the estimate's uncertainty)", palette::sky, 1, "", true});
    if (wide) legend.push_back({"widened by the residual noise", palette::grey, 1, "", true});
    b += draw_legend(below.left + below.width, below.top + below.height + 50, legend);
    return pic;
}

}  // namespace tf1::engine
