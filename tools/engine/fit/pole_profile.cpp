#include "fit/pole_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tf1::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

namespace {

// The poles of one pass over the data: their recursions are independent
// chains of operations, which the processor overlaps (one pole alone waits
// on its own multiply and add at every sample).
constexpr std::size_t kBlock = 8;

// For each of the m <= kBlock poles, the best b0, b1 and the RSS from the
// normal equations, y'y - beta' X'y, for ranking the grid (the best point's
// RSS is then recomputed from its residuals).  Each pole's sums are added
// in the same order as a pass of its own would add them.
void ranked_rss(Form form, std::span<const double> u, std::span<const double> y, const double* poles, std::size_t m,
                double* rss, std::vector<double>* params) {
    const std::size_t n = u.size();
    const bool three = form == Form::three_parameter;
    double s00[kBlock] = {}, s01[kBlock] = {}, s11[kBlock] = {}, s0y[kBlock] = {}, s1y[kBlock] = {};
    double x[kBlock] = {}, before[kBlock] = {};
    double syy = 0;
    for (std::size_t k = 0; k < n; ++k) {
        syy += y[k] * y[k];
        for (std::size_t j = 0; j < m; ++j) {
            before[j] = x[j];
            x[j] = poles[j] * x[j] + u[k];
            s00[j] += x[j] * x[j];
            s0y[j] += x[j] * y[k];
            s01[j] += x[j] * before[j];
            s11[j] += before[j] * before[j];
            s1y[j] += before[j] * y[k];
        }
    }
    for (std::size_t j = 0; j < m; ++j) {
        rss[j] = kInf;
        double b0 = 0, b1 = 0;
        if (three) {
            const double det = s00[j] * s11[j] - s01[j] * s01[j];
            if (!(det > 1e-12 * s00[j] * s11[j])) continue;  // the two columns are not told apart
            b0 = (s11[j] * s0y[j] - s01[j] * s1y[j]) / det;
            b1 = (s00[j] * s1y[j] - s01[j] * s0y[j]) / det;
        } else {
            if (!(s00[j] > 0)) continue;
            b0 = s0y[j] / s00[j];
        }
        params[j] = three ? std::vector<double>{b0, b1, -poles[j]} : std::vector<double>{b0, -poles[j]};
        const double r = syy - (b0 * s0y[j] + b1 * s1y[j]);
        if (std::isfinite(r)) rss[j] = r;
    }
}

// The RSS of the difference equation at these parameters, from its residuals.
double direct_rss(std::span<const double> u, std::span<const double> y, const std::vector<double>& params) {
    const double b0 = params.front(), b1 = params.size() == 3 ? params[1] : 0.0, pole = -params.back();
    double rss = 0, x = 0, before = 0;
    for (std::size_t k = 0; k < u.size(); ++k) {
        before = x;
        x = pole * x + u[k];
        const double r = b0 * x + b1 * before - y[k];
        rss += r * r;
    }
    return std::isfinite(rss) ? rss : kInf;
}

}  // namespace

double profile_rss(Form form, std::span<const double> u, std::span<const double> y, double pole,
                   std::vector<double>* params) {
    std::vector<double> p;
    double ranked = kInf;
    ranked_rss(form, u, y, &pole, 1, &ranked, &p);
    if (!(ranked < kInf)) return kInf;
    const double rss = direct_rss(u, y, p);
    if (params && rss < kInf) *params = std::move(p);
    return rss;
}

std::optional<PoleProfile> profile_over_pole(Form form, std::span<const double> u, std::span<const double> y) {
    std::vector<double> poles = {0.0};
    const double longest = 100 * static_cast<double>(u.size());
    for (double tau = 0.05; tau <= longest; tau *= kStep) poles.push_back(tau / (1 + tau));
    for (int i = 1; i <= kNegativePoles; ++i) poles.push_back(-static_cast<double>(i) / (kNegativePoles + 1));
    std::optional<PoleProfile> best;
    for (std::size_t at = 0; at < poles.size(); at += kBlock) {
        const std::size_t m = std::min(kBlock, poles.size() - at);
        double rss[kBlock];
        std::vector<double> params[kBlock];
        ranked_rss(form, u, y, poles.data() + at, m, rss, params);
        for (std::size_t j = 0; j < m; ++j)
            if (rss[j] < kInf && (!best || rss[j] < best->rss)) best = PoleProfile{std::move(params[j]), rss[j], 0};
    }
    if (!best) return std::nullopt;
    best->rss = direct_rss(u, y, best->params);
    if (!(best->rss < kInf)) return std::nullopt;
    best->points = static_cast<int>(poles.size());
    return best;
}

}  // namespace tf1::engine
