/*
 * Compares a plug-in's analytic Jacobian with the change its residuals show over a small step, at
 * each point given. One evaluator over a seeded pseudo-random record serves all the points; at
 * each, two chkder passes yield a score per residual, reduced to a minimum, a median and a pass
 * fraction.
 */
#include "derivative_check.h"

#include <cminpack.h>

#include <algorithm>
#include <random>

namespace tf1::engine {
namespace {

constexpr std::size_t kSamples = 200;
// A correct analytic Jacobian scores near 1 on nearly every residual; a
// wrong column drags most of them towards 0.
constexpr double kGoodFraction = 0.9;

}  // namespace

std::vector<std::vector<double>> default_check_points(Form form) {
    // The last parameter stays inside (-1, 1) at each point, and a point's length must match the
    // form's parameter count.
    if (form == Form::two_parameter) return {{1.0, -0.5}, {0.3, 0.8}, {-2.0, -0.95}, {0.5, 0.0}};
    return {{1.0, 0.5, -0.5}, {0.3, -0.2, 0.8}, {-2.0, 1.5, -0.95}, {0.5, 0.25, 0.0}};
}

std::vector<PointCheck> check_derivatives(const Plugin& plugin, Form form, const std::vector<std::vector<double>>& points) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> u(kSamples), y(kSamples);
    for (double& v : u) v = dist(rng);
    for (double& v : y) v = dist(rng);
    ModelEvaluator model(plugin, form, u, y);

    const int m = static_cast<int>(kSamples), n = parameter_count(form);
    std::vector<PointCheck> results;
    for (const std::vector<double>& x : points) {
        std::vector<double> fvec(kSamples), fjac(kSamples * static_cast<std::size_t>(n)), xp(x.size()), fvecp(kSamples),
            err(kSamples);
        model.residual(x.data(), fvec.data());
        model.jacobian(x.data(), fjac.data());
        // Mode 1 only writes the neighbouring point xp; the residuals must be evaluated there
        // before mode 2 can compare the differences with fjac.
        chkder(m, n, x.data(), fvec.data(), fjac.data(), m, xp.data(), fvecp.data(), 1, err.data());
        model.residual(xp.data(), fvecp.data());
        chkder(m, n, x.data(), fvec.data(), fjac.data(), m, xp.data(), fvecp.data(), 2, err.data());

        PointCheck c;
        c.params = x;
        std::vector<double> sorted = err;
        std::sort(sorted.begin(), sorted.end());
        c.min_err = sorted.front();
        c.median_err = sorted[sorted.size() / 2];
        c.fraction_good = static_cast<double>(std::count_if(err.begin(), err.end(), [](double e) { return e > 0.5; })) /
                          static_cast<double>(err.size());
        // With 200 residuals, at least 180 must score above 0.5.
        c.pass = c.fraction_good >= kGoodFraction;
        results.push_back(c);
    }
    return results;
}

}  // namespace tf1::engine
