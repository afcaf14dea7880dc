#include "fit/decimation_filter.h"

#include <boost/math/quadrature/gauss.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/sin_cos_pi.h"

namespace tf1::engine {
namespace {

// Sines and cosines from core/sin_cos_pi.h, not the C library's: the taps,
// and so every decimated fit, are then the same bits on every platform.
constexpr int kNodes = 64;  // Gauss-Legendre nodes over the transition: the farthest tap's cosine turns 4 times there

double smooth_ramp(double x) { return x - sin_pi(2 * x) / (2 * std::numbers::pi); }

}  // namespace

double decimation_filter_response(int factor, double f) {
    const double nyquist = 0.5 / factor, f1 = kFilterFlatToNyquist * nyquist, f2 = kFilterZeroFromNyquist * nyquist;
    f = std::abs(f);
    if (f <= f1) return 1;
    if (f >= f2) return 0;
    return cos_pi(0.5 * smooth_ramp((f - f1) / (f2 - f1)));
}

std::vector<double> decimation_filter_taps(int factor) {
    const int h = kFilterHalfWidthPerFactor * factor;
    const double nyquist = 0.5 / factor, f1 = kFilterFlatToNyquist * nyquist, f2 = kFilterZeroFromNyquist * nyquist;
    // h_m = 2 (integral over [0, f1] + integral over [f1, f2] of H(f) cos(2 pi f m) df):
    // the first in closed form, the second by Gauss-Legendre, H at its
    // nodes computed once.
    using Rule = boost::math::quadrature::gauss<double, kNodes>;
    const auto& x = Rule::abscissa();
    const auto& w = Rule::weights();
    std::vector<double> node, weight;
    const double mid = 0.5 * (f1 + f2), half = 0.5 * (f2 - f1);
    for (std::size_t i = 0; i < x.size(); ++i)
        for (const double sign : {-1.0, 1.0}) {
            if (x[i] == 0 && sign < 0) continue;
            const double f = mid + sign * half * x[i];
            node.push_back(f);
            weight.push_back(half * w[i] * decimation_filter_response(factor, f));
        }
    std::vector<double> taps(static_cast<std::size_t>(2 * h + 1));
    const double pi = std::numbers::pi;
    for (int m = 0; m <= h; ++m) {
        double v = m == 0 ? 2 * f1 : sin_pi(2 * f1 * m) / (pi * m);
        double transition = 0;
        for (std::size_t i = 0; i < node.size(); ++i) transition += weight[i] * cos_pi(2 * node[i] * m);
        v += 2 * transition;
        taps[static_cast<std::size_t>(h + m)] = v;
        taps[static_cast<std::size_t>(h - m)] = v;
    }
    double sum = 0;
    for (const double t : taps) sum += t;
    for (double& t : taps) t /= sum;
    return taps;
}

std::string decimation_filter_name(int factor) {
    if (factor == 1) return "none";
    char text[256];
    std::snprintf(text, sizeof text,
                  "zero-phase FIR, %d taps, flat to 0.75 and zero from 1.25 of the new Nyquist frequency (%.4g cycles "
                  "per input sample), power-complementary about it so that the thinned noise stays white",
                  2 * kFilterHalfWidthPerFactor * factor + 1, 0.5 / factor);
    return text;
}

}  // namespace tf1::engine
