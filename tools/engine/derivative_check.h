// Checks a plug-in's Jacobian against its residuals with MINPACK's chkder.
#pragma once

#include <string>
#include <vector>

#include "model_evaluator.h"

namespace tf1::engine {

struct PointCheck {
    std::vector<double> params;
    double min_err = 0, median_err = 0;
    double fraction_good = 0;  // residuals whose gradient scores above 0.5
    bool pass = false;
};

// At each point: chkder's score, 1 for a correct gradient and 0 for a wrong
// one, for every residual of a fixed random data set.
std::vector<PointCheck> check_derivatives(const Plugin& plugin, Form form, const std::vector<std::vector<double>>& points);

// Points used when none are given.
std::vector<std::vector<double>> default_check_points(Form form);

}  // namespace tf1::engine
