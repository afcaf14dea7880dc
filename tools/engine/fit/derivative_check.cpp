/*
 * Checks a plug-in's Jacobian against differences of its own residuals, with the plug-in running
 * in a child process. The parent draws the data, packs the path, form, data and points into one
 * byte string, and gets back a flat list of numbers, one row per point. The child unpacks in the
 * same order, loads the plug-in and fills each row, differences first and then the audit. The
 * parent cuts the list into rows and makes a verdict of each, so the packing, the unpacking and
 * the row layout must change together.
 */
#include "fit/derivative_check.h"

#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <random>

#include "fit/plugin_audit.h"
#include "core/all_finite.h"
#include "platform/child_process.h"
#include "platform/file_names.h"

namespace tf1::engine {
namespace {

constexpr std::size_t kSamples = 200;
// Values sent per point by the child: the differences' six, then the audit's.
constexpr std::size_t kDifferenceFields = 6;
// The parent uses this both to check the reply's length and to find each row, so a number added to
// a row must be counted here.
constexpr std::size_t kFields = kDifferenceFields + kAuditFields;

// What evaluating a point needs, held by reference: the objects live in check_in_child and must
// outlive this. Both methods report the function's name before entering it, so that a crash or
// timeout can be laid to that function.
struct Calls {
    ModelEvaluator& model;
    platform::ChildReport& report;
    const Plugin& plugin;
    const std::vector<double>& u;
    const std::vector<double>& y;
    std::vector<double> residual(const std::vector<double>& x) {
        std::vector<double> r(model.size());
        report.stage("dllfunc1");
        model.residual(x.data(), r.data());
        return r;
    }
    std::vector<double> jacobian(const std::vector<double>& x) {
        // Column-major: the derivative of residual i by parameter j lies at j * m + i, as
        // column_error and the Eigen map read it.
        std::vector<double> j(model.size() * x.size());
        report.stage("dlldfunc1");
        model.jacobian(x.data(), j.data());
        return j;
    }
};

// Central differences, step cbrt(eps) scaled by the parameter, compared
// with each column as a whole, so that the rows where the residuals are
// largest set the scale.  Infinite when a difference point overflows.
// resolved: every column stands well above the rounding of its differences
// (eps |r| / h); a column far below the residuals' own size (b1 beside a b0
// of 1e308, a1 beside residuals of y when b0 is 1e-300) cannot be seen in them.
double column_error(Calls& calls, const std::vector<double>& x, const std::vector<double>& jac, bool& finite,
                    bool& resolved) {
    const std::size_t m = calls.model.size();
    double worst = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        // cbrt(2^-52) is about 6.06e-6, so x = 0.5 gets that step and x = -2 gets 1.21e-5. The
        // floor of 1 keeps the step from vanishing at a parameter of 0.
        const double h = std::cbrt(0x1p-52) * std::max(std::abs(x[j]), 1.0);
        std::vector<double> up = x, down = x;
        up[j] += h;
        down[j] -= h;
        const std::vector<double> rp = calls.residual(up), rm = calls.residual(down);
        if (!all_finite(rp) || !all_finite(rm)) {
            // The 0 returned is no score: finite = false fails the point in check_derivatives.
            finite = false;
            return 0;
        }
        double size = 0, error = 0, rounding = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double column = jac[j * m + i];
            // Divided by the distance between the points as stored, which rounding can make differ
            // from 2h.
            const double difference = (rp[i] - rm[i]) / (up[j] - down[j]);
            size = std::max(size, std::abs(column));
            error = std::max(error, std::abs(column - difference));
            rounding = std::max(rounding, 0x1p-52 * (std::abs(rp[i]) + std::abs(rm[i])) / (up[j] - down[j]));
            if (!std::isfinite(column)) error = INFINITY;
        }
        // The rounding may reach 1e-5 of the column's largest entry. Residuals of size 1 at x =
        // 0.5 give a rounding of about 3.7e-11, so a column below about 3.7e-6 counts as
        // unresolved.
        if (rounding > 0.1 * kColumnTolerance * size) resolved = false;
        worst = std::max(worst, size > 0 ? error / size : error > 0 ? INFINITY : 0);
    }
    return worst;
}

// One point, in the child: chkder's scores and the column error, then the audit.
std::vector<double> compare_with_differences(Calls& calls, const std::vector<double>& x);

// The audit runs even when the differences stopped early, so its numbers still follow the six that
// the parent skips to reach them.
std::vector<double> check_point(Calls& calls, const std::vector<double>& x) {
    std::vector<double> out = compare_with_differences(calls, x);
    const std::vector<double> audit =
        audit_numbers(audit_calls(calls.plugin, calls.model.form(), calls.u, calls.y, x,
                                  [&](const char* name) { calls.report.stage(name); }));
    out.insert(out.end(), audit.begin(), audit.end());
    return out;
}

std::vector<double> compare_with_differences(Calls& calls, const std::vector<double>& x) {
    using Vector = Eigen::VectorXd;
    const Eigen::Index m = static_cast<Eigen::Index>(calls.model.size()), n = static_cast<Eigen::Index>(x.size());
    std::vector<double> fvec = calls.residual(x);
    // Residuals that overflow at the point itself leave nothing to compare; the fifth number,
    // finite, is 0 and the point fails.
    if (!all_finite(fvec)) return {0, 0, 0, 0, 0, 1};
    std::vector<double> fjac = calls.jacobian(x);
    const Vector at = Eigen::Map<const Vector>(x.data(), n), f = Eigen::Map<const Vector>(fvec.data(), m);
    const Eigen::MatrixXd j = Eigen::Map<const Eigen::MatrixXd>(fjac.data(), m, n);
    Vector xp(n), fp(m), scores(m);
    // Mode 1 only fills xp, a point near x. The residuals there must be taken before mode 2, which
    // scores how well the Jacobian predicts each one's change.
    Eigen::internal::chkder(at, f, j, xp, fp, 1, scores);
    std::vector<double> fvecp = calls.residual(std::vector<double>(xp.data(), xp.data() + n));
    fp = Eigen::Map<const Vector>(fvecp.data(), m);
    Eigen::internal::chkder(at, f, j, xp, fp, 2, scores);
    const std::vector<double> err(scores.data(), scores.data() + m);
    bool finite = all_finite(fvecp), resolved = true;
    const double columns = column_error(calls, x, fjac, finite, resolved);

    std::vector<double> sorted = err;
    std::sort(sorted.begin(), sorted.end());
    const double good = static_cast<double>(std::count_if(err.begin(), err.end(), [](double e) { return e > 0.5; }));
    // The order is the one check_derivatives reads. For 200 residuals the median is sorted[100],
    // the upper of the two middle scores.
    return {sorted.front(), sorted[sorted.size() / 2], good / static_cast<double>(err.size()), columns,
            finite ? 1.0 : 0.0, resolved ? 1.0 : 0.0};
}

// In the child: the plug-in loaded again from its path, the data and the
// points as the parent sent them.
void check_in_child(const std::string& bytes, platform::ChildReport& report) {
    platform::TaskInputReader input(bytes);
    const Plugin plugin(platform::native_path(input.text()));
    const Form form = input.number() == 2 ? Form::two_parameter : Form::three_parameter;
    // Declarators are initialized from left to right, so u is read before y, as the parent put
    // them.
    const std::vector<double> u = input.numbers(), y = input.numbers();
    ModelEvaluator model(plugin, form, u, y);
    Calls calls{model, report, plugin, u, y};
    const double count = input.number();
    for (double k = 0; k < count; ++k) report.send(check_point(calls, input.numbers()));
}

}  // namespace

const platform::ChildTask& derivative_check_task() {
    static const platform::ChildTask task{"derivative-check", check_in_child};
    return task;
}

// The two-parameter points are the three-parameter ones without their middle value. The last value
// stays between -1 and 1, where the model is stable.
std::vector<std::vector<double>> default_check_points(Form form) {
    if (form == Form::two_parameter) return {{1.0, -0.5}, {0.3, 0.8}, {-2.0, -0.95}, {0.5, 0.0}};
    return {{1.0, 0.5, -0.5}, {0.3, -0.2, 0.8}, {-2.0, 1.5, -0.95}, {0.5, 0.25, 0.0}};
}

std::vector<PointCheck> check_derivatives(const Plugin& plugin, Form form, const std::vector<std::vector<double>>& points,
                                          double timeout_seconds) {
    // The fixed seed gives each run the same data. y is drawn independently of u, so it is not a
    // model's response to it.
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> u(kSamples), y(kSamples);
    for (double& v : u) v = dist(rng);
    for (double& v : y) v = dist(rng);

    platform::TaskInput input;
    input.put(platform::utf8_name(plugin.path()));
    input.put(static_cast<double>(parameter_count(form)));
    input.put(u);
    input.put(y);
    input.put(static_cast<double>(points.size()));
    for (const std::vector<double>& x : points) input.put(x);
    const std::vector<double> values = platform::run_in_child(timeout_seconds, derivative_check_task(), input.bytes());
    // The loop below indexes the reply without further checks, so its length must be exact.
    if (values.size() != kFields * points.size()) throw PluginError("the check's child process sent a short result");

    std::vector<PointCheck> results;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double* v = values.data() + kFields * k;
        PointCheck c;
        c.params = points[k];
        c.min_err = v[0];
        c.median_err = v[1];
        c.fraction_good = v[2];
        c.column_error = v[3];
        c.finite = v[4] != 0;
        c.resolved = v[5] != 0;
        c.faults = audit_faults(audit_from_numbers(v + kDifferenceFields, form), form, kSamples);
        // An overflowed point can carry a column error of 0, so finite has to be asked as well.
        // The chkder scores take no part.
        c.pass = c.finite && c.resolved && c.column_error <= kColumnTolerance && c.faults.empty();
        results.push_back(c);
    }
    return results;
}

}  // namespace tf1::engine
