// Checks a plug-in's Jacobian against its residuals.
#pragma once

#include <string>
#include <vector>

#include "fit/model_evaluator.h"
#include "platform/child_process.h"

namespace tf1::engine {

struct PointCheck {
    std::vector<double> params;
    // MINPACK chkder's per-residual score (1 for a correct gradient, 0 for a
    // wrong one), shown for information.  Relative to each residual's own
    // size, it sits near 0.5 where the residuals grow (|a1| > 1) and so
    // cannot decide there.
    double min_err = 0, median_err = 0;
    double fraction_good = 0;  // residuals whose score is above 0.5
    // The verdict's measure: for each column j, max_i |J_ij - D_ij| divided
    // by max_i |J_ij|, with D the central differences of the residuals; the
    // largest over the columns.
    double column_error = 0;
    bool finite = true;  // the residuals, here and at the difference points, are finite
    // Every column is well above the rounding of the residuals' differences,
    // so the differences can judge it; else the point is not checked.
    bool resolved = true;
    // What the calls on marked buffers and the comparison with the
    // difference equation found wrong (fit/plugin_audit.h), one sentence
    // each; any of them fails the point whatever the differences say.
    std::vector<std::string> faults;
    bool pass = false;
};

// The column error a correct Jacobian stays far below, and a wrong column
// (even one 1% off) far above.
inline constexpr double kColumnTolerance = 1e-4;

// At each point, on a fixed random data set of 200 samples: the Jacobian
// against differences of the residuals, and both against the difference
// equation with every buffer marked before each call.  The plug-in
// runs in a child process: a crash or a call that takes longer than
// timeout_seconds throws PluginError naming the function.
std::vector<PointCheck> check_derivatives(const Plugin& plugin, Form form, const std::vector<std::vector<double>>& points,
                                          double timeout_seconds);

// The check's work in the child process; a program that checks plug-ins
// passes it to platform::run_child_task_if_asked first in main.
const platform::ChildTask& derivative_check_task();

// Points used when none are given.
std::vector<std::vector<double>> default_check_points(Form form);

}  // namespace tf1::engine
