#include "fit/pole_profile.h"

#include <cmath>
#include <limits>

namespace tf1::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double profile_rss(Form form, std::span<const double> u, std::span<const double> y, double pole,
                   std::vector<double>* params) {
    const std::size_t n = u.size();
    const bool three = form == Form::three_parameter;
    // The normal equations of [x, x delayed] against y.
    double s00 = 0, s01 = 0, s11 = 0, s0y = 0, s1y = 0;
    double x = 0, before = 0;
    for (std::size_t k = 0; k < n; ++k) {
        before = x;
        x = pole * x + u[k];
        s00 += x * x;
        s0y += x * y[k];
        if (three) {
            s01 += x * before;
            s11 += before * before;
            s1y += before * y[k];
        }
    }
    double b0 = 0, b1 = 0;
    if (three) {
        const double det = s00 * s11 - s01 * s01;
        if (!(det > 1e-12 * s00 * s11)) return kInf;  // the two columns are not told apart
        b0 = (s11 * s0y - s01 * s1y) / det;
        b1 = (s00 * s1y - s01 * s0y) / det;
    } else {
        if (!(s00 > 0)) return kInf;
        b0 = s0y / s00;
    }
    // The RSS from the residuals themselves (no cancellation).
    double rss = 0;
    x = 0;
    for (std::size_t k = 0; k < n; ++k) {
        before = x;
        x = pole * x + u[k];
        const double r = b0 * x + b1 * before - y[k];
        rss += r * r;
    }
    if (!std::isfinite(rss)) return kInf;
    if (params) *params = three ? std::vector<double>{b0, b1, -pole} : std::vector<double>{b0, -pole};
    return rss;
}

std::optional<PoleProfile> profile_over_pole(Form form, std::span<const double> u, std::span<const double> y) {
    std::vector<double> poles = {0.0};
    const double longest = 100 * static_cast<double>(u.size());
    for (double tau = 0.05; tau <= longest; tau *= kStep) poles.push_back(tau / (1 + tau));
    for (int i = 1; i <= kNegativePoles; ++i) poles.push_back(-static_cast<double>(i) / (kNegativePoles + 1));
    std::optional<PoleProfile> best;
    for (const double p : poles) {
        std::vector<double> params;
        const double rss = profile_rss(form, u, y, p, &params);
        if (rss < kInf && (!best || rss < best->rss)) best = PoleProfile{std::move(params), rss, 0};
    }
    if (best) best->points = static_cast<int>(poles.size());
    return best;
}

}  // namespace tf1::engine
