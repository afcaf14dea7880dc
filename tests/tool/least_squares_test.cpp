// The minimizer on problems it is not shielded from by the engine's scaling:
// residuals near the top of the double range, where trial points overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/least_squares.h"
#include "fit/model_evaluator.h"
#include "fit/plugin.h"

namespace tf1::engine {
namespace {

// y of a stable system at `level`: with a1 = -0.8 the output settles at 3.75
// times the input, so near the top of the range trial points with a1 closer
// to -1 overflow.
struct Data {
    std::vector<double> u, y;
};

Data step_data(double level) {
    Data d;
    double past_u = 0, past_y = 0;
    for (int k = 0; k < 200; ++k) {
        const double u = (k * 7919 % 13) < 6 ? -1.0 : 1.0;
        const double y = 0.5 * u + 0.25 * past_u + 0.8 * past_y;
        d.u.push_back(u);
        d.y.push_back(y * level);
        past_u = u;
        past_y = y;
    }
    return d;
}

TEST(LeastSquares, AnOverflowedTrialPointNeverLooksBetterThanAFiniteOne) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    for (const double level : {1.0, 1e300, 1e307})
        for (const double a1 : {0.0, -0.5, -0.9, -0.95}) {
            const Data d = step_data(level);
            ModelEvaluator model(plugin, Form::three_parameter, d.u, d.y);
            const FitOutcome out = fit_least_squares(model, {0.5 * level, 0.25 * level, a1}, FitSettings{});
            SCOPED_TRACE(testing::Message() << "level " << level << ", a1 " << a1 << ": " << status_word(out.status) << ", "
                                            << out.message);
            // Wherever it stops, it stops at a point whose residuals are finite
            // and no worse than those of the start.
            std::vector<double> r0(d.y.size());
            model.residual(std::vector<double>{0.5 * level, 0.25 * level, a1}.data(), r0.data());
            double rss = 0, start = 0;  // in units of level^2
            for (std::size_t k = 0; k < d.y.size(); ++k) {
                rss += (out.residual[k] / level) * (out.residual[k] / level);
                start += (r0[k] / level) * (r0[k] / level);
            }
            ASSERT_TRUE(std::isfinite(rss));
            EXPECT_LE(rss, start);
            if (out.converged) {
                EXPECT_NEAR(out.params.back(), -0.8, 1e-6);
            }
        }
}


// A model given by formulas: r_i = x0 exp(x1 t_i) + scale x2 t_i - y_i with
// t_i = i / m, or with `bad` residuals or Jacobians where asked.
class Formula : public OutputErrorModel {
public:
    Formula(std::size_t m, std::vector<double> y, double scale) : m_(m), y_(std::move(y)), scale_(scale) {}
    bool overflow_at_start = false, jacobian_not_finite = false;
    std::size_t size() const override { return m_; }
    Form form() const override { return Form::three_parameter; }
    void residual(const double* x, double* r) override {
        for (std::size_t i = 0; i < m_; ++i) r[i] = value(x, t(i)) - y_[i];
        if (overflow_at_start) r[0] = INFINITY;
    }
    void jacobian(const double* x, double* j) override {
        for (std::size_t i = 0; i < m_; ++i) {
            j[i] = std::exp(x[1] * t(i));
            j[m_ + i] = x[0] * t(i) * std::exp(x[1] * t(i));
            j[2 * m_ + i] = scale_ * t(i);
        }
        if (jacobian_not_finite) j[m_] = NAN;
    }
    std::vector<double> simulate(const double*) override { return {}; }
    double value(const double* x, double ti) const { return x[0] * std::exp(x[1] * ti) + scale_ * x[2] * ti; }

private:
    double t(std::size_t i) const { return static_cast<double>(i) / static_cast<double>(m_); }
    std::size_t m_;
    std::vector<double> y_;
    double scale_;
};

std::vector<double> observed(std::size_t m, const std::vector<double>& x, double scale) {
    Formula f(m, std::vector<double>(m, 0.0), scale);
    std::vector<double> y(m);
    for (std::size_t i = 0; i < m; ++i) y[i] = f.value(x.data(), static_cast<double>(i) / static_cast<double>(m));
    return y;
}

struct StopCase {
    const char* name;
    std::size_t m;
    double scale;  // of the third column
    int max_iterations;
    bool overflow_at_start, jacobian_not_finite;
    FitStatus status;
    CovarianceProblem covariance;
    int iterations;  // -1: any
};

// Each way the minimizer stops, as its status; the third column 1e200
// times the others still converges (the columns are judged by direction).
const StopCase kStops[] = {
    {"converges", 50, 1.0, 0, false, false, FitStatus::converged, CovarianceProblem::none, -1},
    {"columns 1e200 apart", 50, 1e200, 0, false, false, FitStatus::converged, CovarianceProblem::none, -1},
    {"dependent columns", 50, 0.0, 0, false, false, FitStatus::rank_deficient, CovarianceProblem::rank_deficient, -1},
    {"iteration limit", 50, 1.0, 1, false, false, FitStatus::max_iterations, CovarianceProblem::none, 1},
    {"overflowing start", 50, 1.0, 0, true, false, FitStatus::non_finite, CovarianceProblem::none, 0},
    {"Jacobian not finite", 50, 1.0, 0, false, true, FitStatus::non_finite, CovarianceProblem::jacobian_not_finite, 1},
    {"fewer residuals than parameters", 2, 1.0, 0, false, false, FitStatus::improper_input,
     CovarianceProblem::rank_deficient, 0},
};

TEST(LeastSquares, EachStopHasItsStatus) {
    const std::vector<double> truth{2.0, -1.5, 0.0};
    for (const StopCase& c : kStops) {
        std::vector<double> x = truth;
        x[2] = 3.0 / (c.scale > 0 ? c.scale : 1.0);
        Formula f(c.m, observed(c.m, x, c.scale), c.scale);
        f.overflow_at_start = c.overflow_at_start;
        f.jacobian_not_finite = c.jacobian_not_finite;
        FitSettings settings;
        settings.max_iterations = c.max_iterations;
        const FitOutcome out = fit_least_squares(f, {1.0, -1.0, x[2] * 0.5}, settings);
        EXPECT_EQ(status_word(out.status), std::string(status_word(c.status))) << c.name << ": " << out.message;
        EXPECT_EQ(out.converged, c.status == FitStatus::converged) << c.name;
        EXPECT_EQ(static_cast<int>(out.covariance_failure), static_cast<int>(c.covariance)) << c.name;
        if (c.iterations >= 0) {
            EXPECT_EQ(out.iterations, c.iterations) << c.name;
        }
        if (c.status == FitStatus::converged) {
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.params[i], x[i], 1e-9 * std::abs(x[i])) << c.name << i;
        }
    }
}

TEST(LeastSquares, StatusWordsAreTheReportsWords) {
    EXPECT_STREQ(status_word(FitStatus::converged), "converged");
    EXPECT_STREQ(status_word(FitStatus::max_iterations), "max_iterations");
    EXPECT_STREQ(status_word(FitStatus::rank_deficient), "rank_deficient");
    EXPECT_STREQ(status_word(FitStatus::non_finite), "non_finite");
}

}  // namespace
}  // namespace tf1::engine
