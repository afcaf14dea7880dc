// The audit behind `tf1 check`: the correct plug-in is within rounding of
// the difference equation with a wide margin at ordinary, unstable and
// extreme points, and each faulty plug-in shows the fault it has.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fit/plugin.h"
#include "fit/plugin_audit.h"

namespace tf1::engine {
namespace {

// Uniform samples from -scale to scale. A seed fixes the draws, so one seed at two scales gives
// the same record up to that factor.
std::vector<double> record(std::size_t n, unsigned seed, double scale = 1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = scale * dist(rng);
    return v;
}

// One parameter vector for the audit: b0, b1, a1 for the three-parameter form, so x must have the
// length its form asks for.
struct Point {
    Form form;
    std::vector<double> x;
};

// The recursion multiplies the past output by -a1, so a1 = -0.95 decays slowly, 0.999 alternates
// in sign, and -1.5 grows by 1.5^200, about 1e35, over the record. The 1e300 entries overflow once
// the input is scaled by 1e200, and the 5e-324 ones are the smallest positive double.
const std::vector<Point> kPoints = {
    {Form::three_parameter, {1, 0.5, -0.5}},    {Form::three_parameter, {0.3, -0.2, 0.8}},
    {Form::three_parameter, {-2, 1.5, -0.95}},  {Form::three_parameter, {-2, 1.5, 0.999}},
    {Form::three_parameter, {1, 1, -1.05}},     {Form::three_parameter, {1, 1, -1.5}},
    {Form::three_parameter, {0.5, 0.25, 0}},    {Form::three_parameter, {1e300, 1e300, -0.5}},
    {Form::three_parameter, {1e-300, 1e-300, 0.5}}, {Form::three_parameter, {5e-324, 5e-324, 0}},
    {Form::two_parameter, {1, -0.5}},           {Form::two_parameter, {0.3, 0.8}},
    {Form::two_parameter, {1, -1.5}},           {Form::two_parameter, {-1, -0.999}},
};

// Rounding of 200 samples stays some 1e-14 of the bound: a thousandth of the
// tolerance leaves the verdict far from it.
TEST(PluginAudit, TheCorrectPluginIsWithinRoundingWithAWideMargin) {
    const Plugin plugin(TF1_PLUGIN_PATH);
    double largest = 0;
    for (const double scale : {1.0, 1e-200, 1e200})
        for (const Point& p : kPoints) {
            // Different seeds make y unrelated to u: the audit compares the plug-in's arithmetic
            // with the equation's, so no good fit is needed.
            const std::vector<double> u = record(200, 1, scale), y = record(200, 2, scale);
            const CallAudit a = audit_calls(plugin, p.form, u, y, p.x);
            const std::vector<std::string> faults = audit_faults(a, p.form, u.size());
            // The streamed message is evaluated only on failure, so front() is not reached on an
            // empty list.
            EXPECT_TRUE(faults.empty()) << faults.front() << " at b0 = " << p.x[0] << ", scale " << scale;
            // Overflowing points can give errors that are not finite. An infinite one would stick
            // as the maximum, so these points are judged by the fault list alone.
            for (const double e : a.column_errors)
                if (std::isfinite(e)) largest = std::max(largest, e);
            if (std::isfinite(a.residual_error)) largest = std::max(largest, a.residual_error);
        }
    std::printf("largest difference from the difference equation: %.3g of the bound\n", largest);
    EXPECT_LT(largest, 1e-3 * kReferenceTolerance);
}

struct Fault {
    const char* plugin;
    // Checks of the audit at (1, 0.5, -0.5).
    void (*expect)(const CallAudit&);
    const char* first_words;
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in Fault.
const Fault kFaults[] = {
    {TF1_FAULTY_NOTHING_PATH,
     [](const CallAudit& a) {
         EXPECT_EQ(a.residuals_unwritten, 200u);
         // Three columns of 200 samples each.
         EXPECT_EQ(a.jacobian_unwritten, 600u);
         EXPECT_EQ(a.first_unwritten_column, 0);
         EXPECT_EQ(a.work_unwritten_by_residual, 200u);
         EXPECT_EQ(a.work_unwritten_by_jacobian, 200u);
     },
     "dllfunc1 wrote none of the 200 residuals"},
    {TF1_FAULTY_ZEROS_PATH,
     [](const CallAudit& a) {
         EXPECT_EQ(a.residuals_unwritten, 0u);
         EXPECT_EQ(a.jacobian_unwritten, 0u);
         EXPECT_GT(a.residual_error, 0.1);
         for (const double e : a.column_errors) EXPECT_GT(e, 0.1);
     },
     "the residuals are not the model's"},
    {TF1_FAULTY_B1_IGNORED_PATH,
     [](const CallAudit& a) {
         EXPECT_GT(a.residual_error, 0.1);
         EXPECT_LT(a.column_errors[0], kReferenceTolerance);  // the b0 column does not depend on b1
         EXPECT_GT(a.column_errors[1], 0.1);
         // The a1 derivative is driven by the model's past output, which includes b1's share, so
         // it goes wrong too.
         EXPECT_GT(a.column_errors[2], 0.1);
         EXPECT_EQ(a.work_unwritten_by_residual, 0u);
     },
     "the residuals are not the model's"},
    {TF1_FAULTY_WRONG_A1_PATH,
     [](const CallAudit& a) {
         // Everything but the last column is right, so a check of the residuals alone would pass
         // this plug-in.
         EXPECT_LT(a.residual_error, kReferenceTolerance);
         EXPECT_LT(a.column_errors[0], kReferenceTolerance);
         EXPECT_LT(a.column_errors[1], kReferenceTolerance);
         EXPECT_GT(a.column_errors[2], 0.05);
     },
     "the a1 column is not the model's derivative"},
};

TEST(PluginAudit, EachFaultyPluginShowsItsFault) {
    const std::vector<double> u = record(200, 1), y = record(200, 2);
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.plugin);
        const Plugin plugin(f.plugin);
        // b1 must not be zero here, or leaving it out would change no residual.
        const CallAudit a = audit_calls(plugin, Form::three_parameter, u, y, {1, 0.5, -0.5});
        f.expect(a);
        EXPECT_EQ(a.stores_outside, 0u);
        EXPECT_EQ(a.inputs_changed, 0u);
        const std::vector<std::string> faults = audit_faults(a, Form::three_parameter, u.size());
        ASSERT_FALSE(faults.empty());
        // rfind from position 0 can match only at the start, so this is a prefix test. It also
        // pins the order of the list: a plug-in with wrong residuals and wrong columns has the
        // residuals named first.
        EXPECT_EQ(faults.front().rfind(f.first_words, 0), 0u) << faults.front();
    }
}

TEST(PluginAudit, TheMarkerIsANaNOfEitherSignAndNoNumber) {
    const double m = unwritten_marker();
    EXPECT_TRUE(std::isnan(m));
    EXPECT_TRUE(is_unwritten_marker(m) && is_unwritten_marker(-m));
    // A NaN the plug-in computed counts as written, so isnan alone could not stand in for the
    // marker test.
    for (const double x : {0.0, -0.0, 1.0, double(INFINITY), std::nan(""), -std::nan("")}) EXPECT_FALSE(is_unwritten_marker(x)) << x;
}

}  // namespace
}  // namespace tf1::engine
