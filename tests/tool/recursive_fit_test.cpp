// The difference equation against the plug-in's convolution, and the
// two-stage fit: O(n) to convergence, then the plug-in from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fit/drift_in_fit.h"
#include "fit/model_evaluator.h"
#include "fit/plugin.h"
#include "fit/pole_profile.h"
#include "fit/recursive_fit.h"
#include "fit/recursive_model.h"
#include "fit/scaled_problem.h"
#include "io/dataset.h"
#include "numerics/dense.h"
#include "options/delay.h"

namespace tf1::engine {
namespace {

// A +-1 input switching at pseudo-random samples, and the model's output to
// it plus a deterministic wobble for noise.
DataSet record(const std::vector<double>& params, std::size_t n, double noise) {
    DataSet d;
    d.file = "record";
    std::uint64_t state = 7;
    double level = 1, past_u = 0, past_y = 0;
    for (std::size_t k = 0; k < n; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        if ((state >> 60) == 0) level = -level;
        const double b1 = params.size() == 3 ? params[1] : 0.0;
        const double y = params[0] * level + b1 * past_u - params.back() * past_y;
        d.u.push_back(level);
        d.y.push_back(y + noise * std::sin(0.7 * static_cast<double>(k * k % 1013)));
        past_u = level;
        past_y = y;
    }
    return d;
}

double largest_magnitude(const std::vector<double>& v) {
    double m = 0;
    for (const double x : v) m = std::max(m, std::abs(x));
    return m;
}

struct Case {
    std::vector<double> params;
    std::size_t n;
};

const Case kCases[] = {
    {{0.5, 0.25, -0.8}, 2000},     // an ordinary lag
    {{0.02, 0.01, -0.999}, 3000},  // a slow pole: long sums, large sensitivities
    {{0.3, -0.2, 0.6}, 500},       // a negative pole, sign changes every sample
    {{1.0, 0.0, -1.002}, 800},     // mildly unstable: the output grows
    {{0.4, -0.9}, 1500},           // the two-parameter form
};

TEST(RecursiveModel, AgreesWithThePluginToRounding) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    for (const Case& c : kCases) {
        const Form form = c.params.size() == 2 ? Form::two_parameter : Form::three_parameter;
        const DataSet d = record(c.params, c.n, 0.05);
        ModelEvaluator exact(plugin, form, d.u, d.y);
        RecursiveModel fast(form, d.u, d.y);
        // Away from the true parameters, so that the residuals are not small.
        std::vector<double> at = c.params;
        at[0] *= 1.1;
        at.back() *= 0.999;
        const std::size_t p = at.size();
        std::vector<double> r_exact(c.n), r_fast(c.n), j_exact(c.n * p), j_fast(c.n * p);
        exact.residual(at.data(), r_exact.data());
        fast.residual(at.data(), r_fast.data());
        exact.jacobian(at.data(), j_exact.data());
        fast.jacobian(at.data(), j_fast.data());
        SCOPED_TRACE(testing::Message() << "a1 " << at.back() << ", n " << c.n);
        const double r_scale = largest_magnitude(r_exact);
        for (std::size_t k = 0; k < c.n; ++k) ASSERT_NEAR(r_fast[k], r_exact[k], 1e-12 * r_scale) << k;
        for (std::size_t col = 0; col < p; ++col) {
            const std::vector<double> e(j_exact.begin() + static_cast<std::ptrdiff_t>(col * c.n),
                                        j_exact.begin() + static_cast<std::ptrdiff_t>((col + 1) * c.n));
            const double scale = largest_magnitude(e);
            for (std::size_t k = 0; k < c.n; ++k) ASSERT_NEAR(j_fast[col * c.n + k], e[k], 1e-12 * scale) << col << " " << k;
        }
        const std::vector<double> m_exact = exact.simulate(at.data()), m_fast = fast.simulate(at.data());
        const double m_scale = largest_magnitude(m_exact);
        for (std::size_t k = 0; k < c.n; ++k) ASSERT_NEAR(m_fast[k], m_exact[k], 1e-12 * m_scale) << k;
    }
}

// The evaluator keeps its last answers: asked again at the same parameters
// (bit for bit) it gives the plug-in's answer, asked anywhere else it asks
// the plug-in; a fresh evaluator is the reference.
TEST(ModelEvaluator, RepeatsAnAnswerOnlyAtTheSameParameters) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    const DataSet d = record({0.5, 0.25, -0.8}, 700, 0.05);
    ModelEvaluator kept(plugin, Form::three_parameter, d.u, d.y);
    const std::vector<std::vector<double>> asked = {
        {0.5, 0.25, -0.8}, {0.5, 0.25, -0.8}, {0.5, 0.0, -0.8},   {0.5, -0.0, -0.8},
        {0.5, 0.25, -0.8}, {0.5, 0.25, -0.79}, {0.5, 0.25, -0.8}, {0.5, 0.25, -0.79}};
    for (const std::vector<double>& at : asked) {
        ModelEvaluator fresh(plugin, Form::three_parameter, d.u, d.y);
        std::vector<double> r(700), r_fresh(700), j(2100), j_fresh(2100);
        kept.residual(at.data(), r.data());
        kept.jacobian(at.data(), j.data());
        fresh.residual(at.data(), r_fresh.data());
        fresh.jacobian(at.data(), j_fresh.data());
        EXPECT_EQ(std::memcmp(r.data(), r_fresh.data(), r.size() * sizeof(double)), 0) << at[1];
        EXPECT_EQ(std::memcmp(j.data(), j_fresh.data(), j.size() * sizeof(double)), 0) << at[1];
    }
}

TEST(RecursiveFit, LeavesThePluginOneOrTwoIterationsToTheSameEstimate) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    for (const Case& c : kCases) {
        if (std::abs(c.params.back()) >= 1) continue;  // the start reflects an unstable pole
        const Form form = c.params.size() == 2 ? Form::two_parameter : Form::three_parameter;
        const DataSet d = record(c.params, c.n, 0.05);
        ModelEvaluator exact(plugin, form, d.u, d.y);
        const RecursiveStage stage = fit_on_difference_equation(form, d, std::nullopt, false, FitSettings{}, 0);
        ASSERT_TRUE(stage.outcome.converged) << stage.outcome.message;
        const FitOutcome two_stage = fit_through_plugin(exact, stage, FitSettings{});
        const FitOutcome plugin_only = fit_least_squares(exact, stage.initial, FitSettings{});
        SCOPED_TRACE(testing::Message() << "a1 " << c.params.back() << ": " << stage.how);
        ASSERT_TRUE(two_stage.converged) << two_stage.message;
        ASSERT_TRUE(plugin_only.converged) << plugin_only.message;
        EXPECT_LE(two_stage.iterations, 2);
        EXPECT_LT(two_stage.iterations, plugin_only.iterations);
        for (std::size_t i = 0; i < c.params.size(); ++i)
            EXPECT_NEAR(two_stage.params[i], plugin_only.params[i], 1e-7 * std::abs(plugin_only.params[i])) << i;
    }
}

TEST(RecursiveFit, SharesOneIterationBudgetWithThePlugin) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    const DataSet d = record({0.02, 0.01, -0.999}, 3000, 0.05);
    ModelEvaluator exact(plugin, Form::three_parameter, d.u, d.y);
    FitSettings settings;
    settings.max_iterations = 3;
    const RecursiveStage stage =
        fit_on_difference_equation(Form::three_parameter, d, std::vector<double>{0, 0, 0}, false, settings, 0);
    EXPECT_EQ(stage.outcome.status, FitStatus::max_iterations);
    const FitOutcome out = fit_through_plugin(exact, stage, settings);
    EXPECT_EQ(out.status, FitStatus::max_iterations);
    EXPECT_EQ(out.iterations, 1);
    EXPECT_NE(out.message.find("(3) was reached: 3 on the difference equation, 1 through the plug-in"), std::string::npos)
        << out.message;
}

// The profile's b0, b1 at a pole are its least squares: the difference
// equation's RSS there is the profile's, and moving b0 or b1 raises it.
TEST(PoleProfile, EachPointIsTheLeastSquaresAtItsPole) {
    const DataSet d = record({0.3, 0.2, -0.9}, 400, 0.05);
    for (const Form form : {Form::three_parameter, Form::two_parameter})
        for (const double pole : {0.95, 0.5, 0.0, -0.6}) {
            SCOPED_TRACE(testing::Message() << "pole " << pole << " form " << parameter_count(form));
            std::vector<double> params;
            const double rss = profile_rss(form, d.u, d.y, pole, &params);
            ASSERT_EQ(params.back(), -pole);
            RecursiveModel model(form, d.u, d.y);
            auto rss_at = [&](const std::vector<double>& x) {
                std::vector<double> r(d.u.size());
                model.residual(x.data(), r.data());
                double s = 0;
                for (const double v : r) s += v * v;
                return s;
            };
            EXPECT_NEAR(rss_at(params), rss, 1e-12 * rss);
            for (std::size_t i = 0; i + 1 < params.size(); ++i)
                for (const double step : {1e-4, -1e-4}) {
                    std::vector<double> moved = params;
                    moved[i] += step;
                    EXPECT_GT(rss_at(moved), rss);
                }
        }
}

// The best point of the grid is at least as good as the grid's point
// nearest the true pole, and that is near the truth on clean data.
TEST(PoleProfile, TheBestPointIsNearTheTruePoleOnCleanData) {
    const DataSet d = record({0.3, 0.2, -0.9}, 400, 0.0);
    const std::optional<PoleProfile> best = profile_over_pole(Form::three_parameter, d.u, d.y);
    ASSERT_TRUE(best);
    // 0.05 * 1.15^i up to 100 n = 40000 samples: i = 0 .. 97.
    EXPECT_EQ(best->points, 1 + 98 + kNegativePoles);
    EXPECT_NEAR(best->params.back(), -0.9, 0.02);
    EXPECT_LE(best->rss, profile_rss(Form::three_parameter, d.u, d.y, 0.5));
}

// A fit is converged only at a minimum the profile supports: a profile
// point below the fit's RSS makes it a local minimum, one at or above it
// does not.
TEST(PoleProfile, AConvergedFitAboveAProfilePointIsALocalMinimum) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    const DataSet d = record({0.3, 0.2, -0.9}, 400, 0.05);
    for (const double factor : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(factor);
        ScaledProblem problem(plugin, Form::three_parameter, d, 0);
        RecursiveStage stage = fit_on_difference_equation(Form::three_parameter, problem.data(), std::nullopt, false, FitSettings{}, 0);
        ASSERT_TRUE(stage.profile_rss);
        stage.profile_rss = recursive_rss(stage) * factor;
        NumberReasons reasons;
        const FitInDataUnits fitted = problem.fit(stage, FitSettings{}, reasons);
        EXPECT_EQ(fitted.outcome.status, factor < 1 ? FitStatus::local_minimum : FitStatus::converged);
        EXPECT_EQ(fitted.outcome.converged, factor >= 1);
    }
}


// A record at an operating point (u about 40, y about 60), the input
// `delay` samples late, a deterministic wobble for noise; centred as the
// default centring does, which leaves the levels to the fit.
DataSet record_at_operating_point(std::size_t n, std::size_t delay, double noise) {
    std::vector<double> u(n), y(n);
    std::uint64_t state = 11;
    double level = 1, m = 0, past = 0;
    for (std::size_t k = 0; k < n; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        if ((state >> 61) == 0) level = -level;
        u[k] = 40 + level;
        const double now = k >= delay ? u[k - delay] - 40 : 0.0;
        m = 0.3 * now + 0.2 * past + 0.9 * m;
        past = now;
        y[k] = 60 + m + noise * std::sin(0.7 * static_cast<double>(k * k % 1013));
    }
    return data_set_from_series("operating point", u, y, "u", "y", Centering::automatic, 0);
}

double drift_in_fit_rss(Form form, const std::vector<double>& u, const std::vector<double>& y, LinearTerms terms,
                        std::size_t delay, const std::vector<double>& params) {
    RecursiveModel plain(form, u, y);
    RecursiveModel step(form, delayed_unit_step(u.size(), delay), {});
    DriftInFit fit(plain, step, y, terms);
    std::vector<double> r(u.size());
    fit.residual(params.data(), r.data());
    double s = 0;
    for (const double v : r) s += v * v;
    return s;
}

// With the operating point in the fit, each profile point's RSS is the one
// the fit's own model (the offset, slope and level projected out) has at
// its b0, b1: a point the fit can reach, never a bound below it.
TEST(PoleProfile, WithTheOperatingPointEachPointIsTheFitsRSSAtItsParameters) {
    struct Case {
        LinearTerms terms;
        std::size_t delay;
    };
    const Case cases[] = {
        {{true, false, false}, 0}, {{true, false, true}, 0}, {{true, false, true}, 5}, {{true, true, true}, 5},
    };
    for (const Case& c : cases)
        for (const Form form : {Form::three_parameter, Form::two_parameter}) {
            const DataSet d = record_at_operating_point(500, c.delay, 0.05);
            const std::vector<double> u = delayed_input(d.u, c.delay);
            for (const double pole : {0.95, 0.9, 0.5, 0.0, -0.6}) {
                SCOPED_TRACE(testing::Message() << "pole " << pole << " form " << parameter_count(form) << " delay "
                                                << c.delay << " terms " << c.terms.count());
                std::vector<double> params;
                const double rss = profile_rss(form, u, d.y, pole, &params, c.terms, c.delay);
                ASSERT_LT(rss, std::numeric_limits<double>::infinity());
                ASSERT_EQ(params.back(), -pole);
                EXPECT_NEAR(drift_in_fit_rss(form, u, d.y, c.terms, c.delay, params), rss, 1e-9 * rss);
            }
        }
}

// The levels solved at each pole: on a clean record at an operating point
// the best pole is the true one's neighbour and the RSS far below that of a
// profile that ignores the levels (which the levels' step pulls to a slow
// pole).
TEST(PoleProfile, TheLevelsAreSolvedAtEachPole) {
    const std::size_t delay = 4;
    const DataSet d = record_at_operating_point(800, delay, 0.0);
    const std::vector<double> u = delayed_input(d.u, delay);
    const LinearTerms terms = linear_terms(d);
    ASSERT_TRUE(terms.offset && terms.level);
    const std::optional<PoleProfile> with = profile_over_pole(Form::three_parameter, u, d.y, terms, delay);
    const std::optional<PoleProfile> without = profile_over_pole(Form::three_parameter, u, d.y);
    ASSERT_TRUE(with && without);
    EXPECT_NEAR(with->params.back(), -0.9, 0.02);
    EXPECT_LT(with->rss, 1e-3 * without->rss);
    // At the true pole the true b0, b1 with the levels fit the record exactly.
    double yy = 0;
    for (const double v : d.y) yy += v * v;
    EXPECT_LT(profile_rss(Form::three_parameter, u, d.y, 0.9, nullptr, terms, delay), 1e-20 * yy);
}

// The profile's blocks of poles on threads give the bits of one thread: the
// best point is the grid's first of the lowest RSS, whichever block ends
// first.  Records long enough for the threads to run, with and without the
// operating point's terms, with missing y (inside and at the end).
TEST(PoleProfile, ThreadsGiveTheBitsOfOneThread) {
    struct Case {
        LinearTerms terms;
        std::size_t delay;
        bool missing;
    };
    const Case cases[] = {
        {{}, 0, false},
        {{}, 3, true},
        {{true, false, false}, 0, true},
        {{true, false, true}, 0, false},
        {{true, false, true}, 7, true},
        {{true, true, true}, 7, false},
        {{true, true, true}, 2, true},
    };
    const std::size_t n = kParallelProfileSamples + 1234;
    auto same = [](const PoleProfile& a, const PoleProfile& b) {
        return a.points == b.points && a.params.size() == b.params.size() &&
               std::memcmp(&a.rss, &b.rss, sizeof(double)) == 0 &&
               std::memcmp(a.params.data(), b.params.data(), a.params.size() * sizeof(double)) == 0;
    };
    for (const Case& c : cases)
        for (const Form form : {Form::three_parameter, Form::two_parameter}) {
            SCOPED_TRACE(testing::Message() << "form " << parameter_count(form) << " delay " << c.delay << " terms "
                                            << c.terms.count() << " missing " << c.missing);
            DataSet d = record_at_operating_point(n, c.delay, 0.4);
            if (c.missing) {
                for (std::size_t k = 5; k < n; k += 97) d.y[k] = std::nan("");
                std::fill(d.y.end() - 300, d.y.end(), std::nan(""));
            }
            const std::vector<double> u = delayed_input(d.u, c.delay);
            const std::optional<PoleProfile> one = profile_over_pole(form, u, d.y, c.terms, c.delay, 1);
            ASSERT_TRUE(one);
            for (const int threads : {2, 3, 8}) {
                const std::optional<PoleProfile> many = profile_over_pole(form, u, d.y, c.terms, c.delay, threads);
                ASSERT_TRUE(many);
                EXPECT_TRUE(same(*one, *many)) << threads << " threads: pole " << -many->params.back() << " rss "
                                               << many->rss << " against pole " << -one->params.back() << " rss "
                                               << one->rss;
            }
        }
    // y = 0: every point ties at RSS 0, and the first pole of the grid (0) wins on any number of threads.
    const std::vector<double> u = delayed_input(record_at_operating_point(n, 0, 0).u, 0), zero(n, 0.0);
    for (const int threads : {1, 8}) {
        const std::optional<PoleProfile> tie =
            profile_over_pole(Form::three_parameter, u, zero, {true, false, false}, 0, threads);
        ASSERT_TRUE(tie);
        EXPECT_EQ(tie->rss, 0.0);
        EXPECT_EQ(tie->params.back(), 0.0) << threads << " threads";
    }
}

// Every kernel that sums a block of poles gives every grid point the bits
// of the baseline one, and the baseline gives those of a plain pass for one
// pole (no terms: the sums of x, x' and y, solved as the 2 x 2 normal
// equations) or, with terms, about the least squares of the plain columns
// by QR: the layouts of columns, both forms, missing y.
TEST(PoleProfile, EveryKernelGivesThePointsOfThePlainPass) {
    struct Case {
        LinearTerms terms;
        std::size_t delay;
        bool missing;
    };
    const Case cases[] = {
        {{}, 0, false},          {{}, 4, true},           {{true, false, false}, 0, true},
        {{true, false, true}, 0, false}, {{true, false, true}, 9, true}, {{true, true, false}, 3, false},
        {{true, true, true}, 9, false},  {{true, true, true}, 1, true},  {{false, false, true}, 5, false},
        {{false, true, true}, 0, true},
    };
    auto same = [](const PolePoint& a, const PolePoint& b) {
        return std::memcmp(&a.rank, &b.rank, sizeof(double)) == 0 && a.params.size() == b.params.size() &&
               std::memcmp(a.params.data(), b.params.data(), a.params.size() * sizeof(double)) == 0;
    };
    for (const Case& c : cases)
        for (const Form form : {Form::three_parameter, Form::two_parameter}) {
            SCOPED_TRACE(testing::Message() << "form " << parameter_count(form) << " delay " << c.delay << " terms "
                                            << c.terms.offset << c.terms.slope << c.terms.level << " missing "
                                            << c.missing);
            DataSet d = record_at_operating_point(700, c.delay, 0.3);
            if (c.missing) {
                for (std::size_t k = 2; k < d.y.size(); k += 13) d.y[k] = std::nan("");
                std::fill(d.y.end() - 20, d.y.end(), std::nan(""));
            }
            const std::vector<double> u = delayed_input(d.u, c.delay);
            const std::vector<PolePoint> base = profile_points(form, u, d.y, c.terms, c.delay, ProfileKernel::baseline);
            ASSERT_GT(base.size(), 50u);
            for (const ProfileKernel kernel : {ProfileKernel::automatic, ProfileKernel::avx2, ProfileKernel::wide}) {
                if (!profile_kernel_runs(kernel)) continue;
                const std::vector<PolePoint> other = profile_points(form, u, d.y, c.terms, c.delay, kernel);
                ASSERT_EQ(other.size(), base.size());
                for (std::size_t i = 0; i < base.size(); ++i)
                    EXPECT_TRUE(same(base[i], other[i])) << "point " << i << " kernel " << static_cast<int>(kernel);
            }
            const bool three = form == Form::three_parameter;
            if (c.terms.any()) {
                // With terms: near the least squares of the plain columns, solved by QR.
                const std::size_t n = u.size();
                const bool level = c.terms.level, step = level && (c.delay > 0 || !c.terms.offset);
                std::size_t checked = 0;
                for (std::size_t i = 0; i < base.size(); i += 5) {
                    const double pole = -base[i].params.back();
                    if (!(base[i].rank < std::numeric_limits<double>::infinity()) || pole > 0.99) continue;
                    std::vector<std::vector<double>> columns;
                    std::vector<double> ys, one, t, h, g, xs, lagged;
                    double x = 0, before = 0, transient = 0;
                    for (std::size_t k = 0; k < n; ++k) {
                        before = x;
                        x = pole * x + u[k];
                        transient = k == c.delay ? 1.0 : pole * transient;
                        if (std::isnan(d.y[k])) continue;
                        ys.push_back(d.y[k]);
                        one.push_back(1.0);
                        t.push_back(static_cast<double>(k) - 0.5 * static_cast<double>(n - 1));
                        h.push_back(k >= c.delay ? 1.0 : 0.0);
                        g.push_back(transient);
                        xs.push_back(x);
                        lagged.push_back(before);
                    }
                    if (c.terms.offset) columns.push_back(one);
                    if (c.terms.slope) columns.push_back(t);
                    if (step) columns.push_back(h);
                    if (level) columns.push_back(g);
                    columns.push_back(xs);
                    if (three) columns.push_back(lagged);
                    std::vector<double> a;
                    for (const auto& column : columns) a.insert(a.end(), column.begin(), column.end());
                    const std::optional<std::vector<double>> beta = least_squares_qr(a, ys, columns.size());
                    if (!beta) continue;
                    double rss = 0;
                    for (std::size_t k = 0; k < ys.size(); ++k) {
                        double fit = 0;
                        for (std::size_t q = 0; q < columns.size(); ++q) fit += columns[q][k] * (*beta)[q];
                        rss += (ys[k] - fit) * (ys[k] - fit);
                    }
                    const std::size_t at_x = columns.size() - (three ? 2 : 1);
                    EXPECT_NEAR(base[i].rank, rss, 1e-6 * rss) << "pole " << pole;
                    EXPECT_NEAR(base[i].params.front(), (*beta)[at_x], 1e-6 * std::abs((*beta)[at_x])) << "pole " << pole;
                    ++checked;
                }
                EXPECT_GT(checked, 5u);
                continue;
            }
            std::size_t finite = 0;
            for (const PolePoint& point : base) {
                const double pole = -point.params.back();
                double x = 0, before = 0, s00 = 0, s01 = 0, s11 = 0, s0y = 0, s1y = 0, syy = 0;
                for (std::size_t k = 0; k < u.size(); ++k) {
                    before = x;
                    x = pole * x + u[k];
                    if (std::isnan(d.y[k])) continue;
                    syy += d.y[k] * d.y[k];
                    s00 += x * x;
                    s01 += x * before;
                    s11 += before * before;
                    s0y += x * d.y[k];
                    s1y += before * d.y[k];
                }
                const double det = s00 * s11 - s01 * s01;
                const double b0 = three ? (s11 * s0y - s01 * s1y) / det : s0y / s00;
                const double b1 = three ? (s00 * s1y - s01 * s0y) / det : 0.0;
                const double rank = syy - (b0 * s0y + b1 * s1y);
                if (!(point.rank < std::numeric_limits<double>::infinity())) continue;
                ++finite;
                EXPECT_EQ(point.params.front(), b0) << "pole " << pole;
                if (three) {
                    EXPECT_EQ(point.params[1], b1) << "pole " << pole;
                }
                EXPECT_EQ(point.rank, rank) << "pole " << pole;
            }
            EXPECT_GT(finite, base.size() / 2);
        }
}

// A fit at an operating point from the automatic start converges at or
// below the profile's best point, and is not called a local minimum.
TEST(PoleProfile, AFitAtAnOperatingPointIsNotCalledLocal) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    for (const std::size_t delay : {std::size_t{0}, std::size_t{6}}) {
        SCOPED_TRACE(delay);
        const DataSet d = record_at_operating_point(600, delay, 0.3);
        ScaledProblem problem(plugin, Form::three_parameter, d, delay);
        RecursiveStage stage = fit_on_difference_equation(Form::three_parameter, problem.data(), std::nullopt, false,
                                                          FitSettings{}, delay);
        ASSERT_TRUE(stage.profile_rss);
        // The profile of the model the fit fits: with the record's levels.
        const std::optional<PoleProfile> own = profile_over_pole(Form::three_parameter, problem.data().u, problem.data().y,
                                                                 linear_terms(problem.data()), delay);
        ASSERT_TRUE(own);
        EXPECT_EQ(*stage.profile_rss, own->rss);
        EXPECT_LE(recursive_rss(stage), *stage.profile_rss * (1 + 1e-9));
        NumberReasons reasons;
        const FitInDataUnits fitted = problem.fit(stage, FitSettings{}, reasons);
        EXPECT_EQ(fitted.outcome.status, FitStatus::converged) << fitted.outcome.message;
    }
}

// The first stage on the threads of a known delay's fit (its QRs in chunks
// on threads, the model and its step response side by side, the profile
// over the pole beside the first fit) is the stage of one thread, to the
// bit: a record longer than a chunk of rows, at an operating point.
TEST(RecursiveFit, TheFirstStageOnThreadsIsThatOfOneThread) {
    const std::size_t n = kQrChunkRows + 4321, delay = 3;
    DataSet d = record_at_operating_point(n, delay, 0.4);
    d.u = delayed_input(d.u, delay);
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    for (const Form form : {Form::three_parameter, Form::two_parameter}) {
        SCOPED_TRACE(testing::Message() << "form " << parameter_count(form));
        const RecursiveStage one = fit_on_difference_equation(form, d, std::nullopt, false, FitSettings{}, delay, true, 1);
        for (const int threads : {2, 8}) {
            const RecursiveStage many =
                fit_on_difference_equation(form, d, std::nullopt, false, FitSettings{}, delay, true, threads);
            EXPECT_TRUE(same(one.initial, many.initial)) << threads;
            EXPECT_TRUE(same(one.params, many.params)) << threads;
            EXPECT_TRUE(same(one.outcome.residual, many.outcome.residual)) << threads;
            EXPECT_TRUE(same(one.outcome.unscaled_covariance, many.outcome.unscaled_covariance)) << threads;
            EXPECT_EQ(one.start_how, many.start_how);
            EXPECT_EQ(one.how, many.how);
            ASSERT_EQ(one.profile_rss.has_value(), many.profile_rss.has_value());
            if (one.profile_rss) {
                EXPECT_EQ(std::memcmp(&*one.profile_rss, &*many.profile_rss, sizeof(double)), 0);
            }
            EXPECT_EQ(one.outcome.iterations, many.outcome.iterations);
        }
    }
}

}  // namespace
}  // namespace tf1::engine
