// The powers of two the fit divides the data by (scaled_problem.h is the
// boundary that applies them), so that data of any magnitude a double can
// hold (1e-310 as well as 1e300) is fitted like the same data of order one.  Dividing by a power of two is exact, and so is
// everything the plug-in computes from the scaled data and parameters: the
// scaled problem differs from the original only by that factor (barring
// underflow), and the estimate maps back exactly.
#pragma once

#include <vector>

#include "core/form.h"

namespace tf1::engine {

struct ProblemScale {
    int u_exponent = 0;  // the fit sees u / 2^u_exponent
    int y_exponent = 0;  // and y / 2^y_exponent
    // b0 and b1 of the data are those of the fit times 2^gain_exponent (a1 has no unit).
    int gain_exponent() const { return y_exponent - u_exponent; }
};

// The exponent that brings the largest |x| of v into [0.5, 1) by 2^-exponent
// (0 for a series of zeros).
int exponent_of_largest(const std::vector<double>& v);

// Exponents that bring the largest |u| and |y| into [0.5, 1) (0 for a series of zeros).
ProblemScale choose_scale(const std::vector<double>& u, const std::vector<double>& y);

// v / 2^exponent, element by element.
std::vector<double> scaled_down(std::vector<double> v, int exponent);
// v * 2^exponent, element by element.
std::vector<double> scaled_up(std::vector<double> v, int exponent);

// The binary exponent of each parameter's unit: gain_exponent for b0 and b1, 0 for a1.
std::vector<int> param_exponents(Form form, const ProblemScale& scale);

}  // namespace tf1::engine
