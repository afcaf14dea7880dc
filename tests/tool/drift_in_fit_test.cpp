// --detrend linear inside the fit: the profiled residual vanishes at the
// true model of a drifting record that starts at an operating point, and
// its Jacobian is the derivative of that residual.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/drift_in_fit.h"
#include "fit/recursive_model.h"
#include "io/dataset.h"
#include "options/delay.h"

namespace tf1::engine {
namespace {

constexpr double kTrue[] = {0.3, 0.2, -0.9};  // b0, b1, a1: K = 5, pole 0.9

// u about an operating point of 5; y the plant's response from rest at that
// point (level 3) plus a drift 0.01 k, with the input `delay` samples late;
// both detrended by their least-squares lines as --detrend linear does.
DataSet drifting_record(std::size_t n, std::size_t delay) {
    std::vector<double> u(n), y(n);
    double m = 0;
    for (std::size_t k = 0; k < n; ++k) {
        u[k] = 5 + ((k / 7 + k / 3) % 2 == 0 ? 1.0 : -1.0);
        const double now = k >= delay ? u[k - delay] - 5 : 0.0, before = k >= delay + 1 ? u[k - delay - 1] - 5 : 0.0;
        m = kTrue[0] * now + kTrue[1] * before - kTrue[2] * m;
        y[k] = 3 + m + 0.01 * static_cast<double>(k);
    }
    return data_set_from_series("drift", u, y, "u", "y", Centering::linear);
}

double rms(const std::vector<double>& r) {
    double s = 0;
    for (const double v : r) s += v * v;
    return std::sqrt(s / static_cast<double>(r.size()));
}

TEST(DriftInFit, TheTrueModelFitsADriftingRecordFromItsOperatingPoint) {
    struct Case {
        std::size_t delay;
        double tolerance;  // rms residual at the true parameters
    };
    // With a delay the model's first samples see zeros where the record's
    // input sat at its line: a small misfit in those samples only.
    for (const Case c : {Case{0, 1e-12}, Case{3, 2e-3}}) {
        const DataSet d = drifting_record(300, c.delay);
        const std::vector<double> u = delayed_input(d.u, c.delay);
        RecursiveModel plain(Form::three_parameter, u, d.y);
        RecursiveModel step(Form::three_parameter, delayed_unit_step(u.size(), c.delay), {});
        DriftInFit drifting(plain, step, d.y);
        std::vector<double> r(d.y.size()), before(d.y.size());
        drifting.residual(kTrue, r.data());
        plain.residual(kTrue, before.data());
        EXPECT_LT(rms(r), c.tolerance) << c.delay;
        EXPECT_GT(rms(before), 0.02) << c.delay;  // the lines taken off alone leave a misfit
    }
}

TEST(DriftInFit, TheJacobianIsTheDerivativeOfTheProfiledResidual) {
    const DataSet d = drifting_record(200, 2);
    const std::vector<double> u = delayed_input(d.u, 2);
    RecursiveModel plain(Form::three_parameter, u, d.y);
    RecursiveModel step(Form::three_parameter, delayed_unit_step(u.size(), 2), {});
    DriftInFit drifting(plain, step, d.y);
    const std::size_t n = d.y.size();
    const double at[] = {0.25, 0.3, -0.85};  // away from the estimate, where the residual is not small
    std::vector<double> jac(3 * n), up(n), down(n);
    drifting.jacobian(at, jac.data());
    for (int a = 0; a < 3; ++a) {
        double plus[] = {at[0], at[1], at[2]}, minus[] = {at[0], at[1], at[2]};
        const double h = 1e-6;
        plus[a] += h;
        minus[a] -= h;
        drifting.residual(plus, up.data());
        drifting.residual(minus, down.data());
        double worst = 0, size = 0;
        for (std::size_t k = 0; k < n; ++k) {
            worst = std::max(worst, std::abs((up[k] - down[k]) / (2 * h) - jac[a * n + k]));
            size = std::max(size, std::abs(jac[a * n + k]));
        }
        EXPECT_LT(worst, 1e-6 * size) << a;
    }
}

}  // namespace
}  // namespace tf1::engine
