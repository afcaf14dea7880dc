// The pictures of a fit, as SVG: the time series (input; measured and model
// output; residuals), the residual correlations as stems with their band,
// and the step response with its band.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tf1::engine {

// A picture's size and its drawing, without the <svg> element around it.
struct SvgPicture {
    double width = 0, height = 0;
    std::string body;
    std::string label;  // what it shows, for aria-label
};

// A standalone SVG file: XML declaration, namespace, background.
std::string svg_document(const SvgPicture& picture);

// The <svg> element for inline use in an HTML page (no namespace needed).
std::string svg_inline(const SvgPicture& picture, const std::string& id);

struct TimeSeries {
    std::string title;  // e.g. the file name
    const std::vector<double>* u = nullptr;
    const std::vector<double>* y = nullptr;
    const std::vector<double>* model = nullptr;
    const std::vector<double>* residual = nullptr;  // model output - y
    std::optional<double> sample_time;              // seconds; else the axis counts samples
    std::string u_name = "u", y_name = "y";
    double fit_percent = 0;
};

// Three panels on one time axis: the input; the measured output (a wide
// light line) with the model output (a thin dark line) over it and a legend;
// the residuals.
SvgPicture time_series_chart(const TimeSeries& series);

// The first `count` samples of the output alone, larger: the measured
// output as hollow circles, the model output as a line through them.
SvgPicture output_detail_chart(const TimeSeries& series, std::size_t count);

struct Correlations {
    std::string title;
    std::vector<double> values;  // per lag, starting at first_lag; empty: not computable
    int first_lag = 0;
    double band = 0;  // the per-lag 99% band of white residuals, +-band
    std::string empty_because = "a series has no spread";  // said on the chart when values is empty
};

// Stems per lag, the band shaded; stems outside the band drawn heavier.
SvgPicture correlation_chart(const Correlations& c);

struct StepChart {
    std::vector<double> response, half_width;  // per sample; half_width may be empty
    std::optional<double> sample_time;
    double dc_gain = 0;
    std::optional<double> time_constant;  // seconds, marked where the response reaches 63.2 %
    std::optional<double> dead_time;      // seconds, marked when a dead-time equivalent exists
};

SvgPicture step_response_chart(const StepChart& s);

// The model's output on a validation record over the measured output, and
// beneath, both less the model output, its 95% band and that band widened
// by the noise (band vectors may be empty).
struct BandChart {
    std::string title;
    const std::vector<double>* y = nullptr;
    const std::vector<double>* model = nullptr;
    const std::vector<double>* lower = nullptr;
    const std::vector<double>* upper = nullptr;
    const std::vector<double>* prediction = nullptr;  // half-width of the band widened by the noise
    std::optional<double> sample_time;
    std::string y_name = "y";
};

SvgPicture band_chart(const BandChart& c);

}  // namespace tf1::engine
