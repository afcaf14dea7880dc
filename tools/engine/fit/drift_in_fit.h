// --detrend linear inside the fit.  A line taken off u and y before the fit
// does not match a model that starts from rest: the model's response to the
// line taken off u is a line plus a start-up transient, and the noise-fitted
// line of y need not pass through the level the plant sat at.  So the fit
// estimates, with the model's parameters, an offset and a slope of y and the
// level of the input before the record (the operating point the plant rested
// at): the model output is
//   m(theta) + c0 + c1 (k - (n - 1) / 2) + c2 s(theta),
// s the model's own response to a unit step at k = 0 (through the delay).
// The three are linear, so they are projected out (variable projection):
// the residual is (I - P) (m - y), P the projection on X = [1, k, s], and the
// Jacobian its exact derivative (Golub and Pereyra),
//   (I - P) (J_j + c2 ds_j) - X (X^T X)^-1 [0, 0, ds_j^T r].
#pragma once

#include <cstddef>
#include <vector>

#include "fit/output_error_model.h"

namespace tf1::engine {

class DriftInFit final : public OutputErrorModel {
public:
    // model: the model on the record (residual = output - y); step: the same
    // model driven by a unit step (delayed as the input is); y as model sees it.
    DriftInFit(OutputErrorModel& model, OutputErrorModel& step, std::vector<double> y);

    std::size_t size() const override { return model_.size(); }
    Form form() const override { return model_.form(); }
    void residual(const double* params, double* resid) override;
    void jacobian(const double* params, double* jac) override;
    // m(theta) + X c: the model output with the estimated drift and level.
    std::vector<double> simulate(const double* params) override;

private:
    struct Basis {
        std::vector<double> x;     // n by q, column-major
        std::vector<double> gram;  // (X^T X)^-1, q by q row-major; empty: none
        std::size_t q = 0;
    };
    Basis basis(const double* params);
    std::vector<double> coefficients(const Basis& b, const std::vector<double>& v) const;  // (X^T X)^-1 X^T v
    void project_out(const Basis& b, std::vector<double>& v) const;                        // v - P v

    OutputErrorModel& model_;
    OutputErrorModel& step_;
    std::vector<double> y_;
};

// The input of the model's unit step response s: 0 for the first `delay`
// samples, then 1 (the record's input is that much later too).
std::vector<double> delayed_unit_step(std::size_t n, std::size_t delay);

}  // namespace tf1::engine
