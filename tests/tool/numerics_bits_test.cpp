// The numerics give the same bits on every platform the engine is built
// for: each result below, on fixed inputs made with exact operations only,
// is pinned to the bits Linux x86-64 gives, and the same program runs on
// 32- and 64-bit Windows (under Wine).  Eigen runs without SIMD, so its
// sums take one order everywhere, and the LM fit's model here uses + - * /
// only.  (The distributions call the C library's exp and log: see below.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fit/arx_regression.h"
#include "fit/least_squares.h"
#include "numerics/dense.h"
#include "numerics/distributions.h"

namespace tf1::engine {
namespace {

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A record from the recursion with a deterministic +-1 input and a
// pseudo-random disturbance from integer arithmetic.
struct Record {
    std::vector<double> u, y, instrument;
};
Record record() {
    Record r;
    double past_u = 0, past_y = 0, clean = 0;
    std::uint32_t state = 12345;
    for (int k = 0; k < 300; ++k) {
        state = state * 1664525u + 1013904223u;
        const double u = (state >> 31) ? 1.0 : -1.0;
        const double noise = static_cast<double>(state % 2001) / 1000.0 - 1.0;
        clean = 0.4 * u + 0.2 * past_u + 0.85 * clean;
        const double y = 0.4 * u + 0.2 * past_u + 0.85 * past_y + 0.05 * noise;
        r.u.push_back(u);
        r.y.push_back(y);
        r.instrument.push_back(clean);
        past_u = u;
        past_y = y;
    }
    return r;
}

// r_i = x0 / (1 + x1 t_i) + x2 t_i - y_i: a nonlinear model in + - * / only.
class Rational : public OutputErrorModel {
public:
    explicit Rational(std::vector<double> y) : y_(std::move(y)) {}
    std::size_t size() const override { return y_.size(); }
    Form form() const override { return Form::three_parameter; }
    void residual(const double* x, double* r) override {
        for (std::size_t i = 0; i < y_.size(); ++i) r[i] = x[0] / (1 + x[1] * t(i)) + x[2] * t(i) - y_[i];
    }
    void jacobian(const double* x, double* j) override {
        const std::size_t m = y_.size();
        for (std::size_t i = 0; i < m; ++i) {
            const double d = 1 + x[1] * t(i);
            j[i] = 1 / d;
            j[m + i] = -x[0] * t(i) / (d * d);
            j[2 * m + i] = t(i);
        }
    }
    std::vector<double> simulate(const double*) override { return {}; }
    double t(std::size_t i) const { return static_cast<double>(i) / 64; }

private:
    std::vector<double> y_;
};

std::vector<double> results() {
    const Record r = record();
    std::vector<double> out;
    const auto append = [&](const std::optional<std::vector<double>>& v) {
        ASSERT_TRUE(v);
        out.insert(out.end(), v->begin(), v->end());
    };
    append(arx_least_squares(Form::three_parameter, r.u, r.y));
    append(arx_instrumental(Form::three_parameter, r.u, r.y, r.instrument));
    out.push_back(arx_loss(Form::three_parameter, r.u, r.y, {0.4, 0.2, -0.85}));
    std::vector<double> j(r.u.begin(), r.u.begin() + 200);
    j.insert(j.end(), r.y.begin(), r.y.begin() + 200);
    const std::optional<std::vector<double>> c = inverse_gram(j, 2, 1e-14);
    append(c);
    append(sandwich(*c, std::vector<double>{2.0, 0.3, 0.3, 5.0}, 2));
    out.push_back(quadratic_form(std::vector<double>{1.5, -0.25}, *c));
    out.push_back(*inverse_quadratic_form(std::vector<double>{1.0, 0.5, 0.2, 0.5, 1.0, 0.5, 0.2, 0.5, 1.0},
                                           std::vector<double>{0.1, -0.3, 0.7}, 1e-10));

    std::vector<double> y(200);
    Rational truth(std::vector<double>(200, 0.0));
    truth.residual(std::vector<double>{3.0, 0.7, -0.2}.data(), y.data());
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += 0.01 * r.y[i];  // the residual against y = 0 is the model
    Rational model(y);
    const FitOutcome fit = fit_least_squares(model, {1.0, 0.1, 0.0}, FitSettings{});
    EXPECT_TRUE(fit.converged) << fit.message;
    out.insert(out.end(), fit.params.begin(), fit.params.end());
    out.insert(out.end(), fit.unscaled_covariance.begin(), fit.unscaled_covariance.end());
    out.push_back(fit.iterations);
    out.push_back(fit.residual_evaluations);
    return out;
}

// The bits of results() on Linux x86-64 (GCC 12, glibc 2.36).
constexpr std::uint64_t kPinned[] = {
#include "numerics_bits.inc"
};

TEST(NumericsBits, SameBitsOnEveryPlatform) {
    const std::vector<double> got = results();
    if (std::getenv("TF1_PRINT_BITS"))
        for (const double v : got) std::printf("    0x%016llxull,  // %.17g\n", static_cast<unsigned long long>(bits(v)), v);
    ASSERT_EQ(got.size(), std::size(kPinned));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(bits(got[i]), kPinned[i]) << "result " << i << " = " << got[i];
}

// Boost.Math's functions call exp, log and pow, whose last bits are the C
// library's: on Linux these values, elsewhere within a few units in the
// last place.
TEST(NumericsBits, DistributionsAgreeToTheLastFewBits) {
    EXPECT_NEAR(chi_square_upper_tail(33.836, 22), 0.051042362881650441, 8 * 0x1p-52 * 0.05);
    EXPECT_NEAR(chi_square_upper_tail(11.583, 25), 0.98961599458759797, 8 * 0x1p-52);
    EXPECT_NEAR(student_t_quantile(0.975, 1497), 1.9615499282994933, 8 * 0x1p-52 * 2);
}

}  // namespace
}  // namespace tf1::engine
