// The operating point, and with --detrend linear the drift, inside the fit.
// What the centring took off u and y is a starting value: the mean of a few
// noisy samples is not the level the plant rested at, and taken as exact it
// biases the gain (the model must pass through it) while the standard
// deviations ignore it.  So every centring but none estimates, with the
// model, an offset of y (the output's operating point) and, unless the
// lead-in fixes it exactly, the input's level before the record (the
// input's operating point); --detrend linear adds a slope of y.  A line taken off u and y before the fit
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

#include <algorithm>
#include <cstddef>
#include <vector>

#include "fit/missing_rows.h"
#include "fit/output_error_model.h"

namespace tf1::engine {

struct DataSet;

// Which linear terms the fit estimates with the model: the offset c0, the
// slope c1, the input level c2 (columns 1, k - (n - 1)/2 and s).
struct LinearTerms {
    bool offset = false, slope = false, level = false;
    bool any() const { return offset || slope || level; }
    std::size_t count() const { return std::size_t{offset} + slope + level; }
};

// The terms a record's centring asks for: none for Centering::none; the
// offset and level (the level not when the lead-in fixes it); the slope too
// for Centering::linear.
LinearTerms linear_terms(const DataSet& data);

class DriftInFit final : public OutputErrorModel {
public:
    // model: the model on the record (residual = output - y); step: the same
    // model driven by a unit step (delayed as the input is); y as model sees it.
    DriftInFit(OutputErrorModel& model, OutputErrorModel& step, std::vector<double> y, LinearTerms terms);

    std::size_t size() const override { return model_.size(); }
    Form form() const override { return model_.form(); }
    void residual(const double* params, double* resid) override;
    void jacobian(const double* params, double* jac) override;
    // m(theta) + X c: the model output with the estimated drift and level.
    std::vector<double> simulate(const double* params) override;

    // At the estimate: the linear terms' coefficients (c0, c1, c2 in this
    // order, those estimated only) and their covariance with the model's
    // parameters, the inverse Gram matrix of the full Jacobian [A, X] (A the
    // derivative of m + X c at fixed c), p + q by p + q row-major, the model's
    // parameters first; empty when singular.  full_jacobian is that [A, X].
    struct Terms {
        LinearTerms used;  // the terms asked for, less a column the Gram matrix could not take
        std::vector<double> coefficients, unscaled_covariance, full_jacobian;
    };
    Terms terms_at(const double* params);
    // As terms_at, the coefficients only (no covariance, no Jacobian).
    Terms coefficients_at(const double* params);
    const LinearTerms& terms() const { return terms_; }

    // The threads its evaluations may use, for a long record whose fit may
    // use them: with more than one the model and its step response are
    // evaluated side by side (they are independent) and the basis's QR in
    // chunks on threads; the results are the same bits for any number.
    void set_threads(int threads) { threads_ = std::max(1, threads); }

private:
    struct Basis {
        std::vector<double> x;     // n by q, column-major
        std::vector<double> gram;  // (X^T X)^-1, q by q row-major; empty: none
        std::size_t q = 0;
        bool level = false;        // the last column is s (the input level)
    };
    // masked: the rows of missing samples zero (what the fit weighs); else
    // the columns in full (what the model outputs there).
    Basis basis(const double* params, bool masked = true);
    // basis(params, masked) made in b, whose buffers it reuses.
    void make_basis(const double* params, bool masked, Basis& b);
    // The masked basis at params, kept for the next call at the same
    // parameters (a minimizer asks for the Jacobian where it last took the
    // residual): the same bits as basis(params), made once.
    const Basis& masked_basis(const double* params);
    // model_'s residual at params, kept the same way.
    const std::vector<double>& raw_residual(const double* params);
    static constexpr std::size_t kMostTerms = 3, kMostParams = 3;
    std::vector<double> coefficients(const Basis& b, const double* v) const;  // (X^T X)^-1 X^T v

    OutputErrorModel& model_;
    OutputErrorModel& step_;
    // Samples whose y is missing weigh nothing here either: their rows of the
    // basis and of the step response's derivative are zero.
    MissingRows missing_;
    std::vector<double> y_;
    LinearTerms terms_;
    Basis cached_basis_;
    std::vector<double> cached_params_;
    bool cached_ = false;
    std::vector<double> raw_, raw_params_;  // model_'s residual and where
    bool raw_kept_ = false;
    std::vector<double> ds_;  // the step response's Jacobian, n by p
    int threads_ = 1;
    // on_model() and on_step(), each touching only its own model: on two
    // threads when threads_ allows, else one after the other.
    template <class OnModel, class OnStep>
    void both(OnModel on_model, OnStep on_step);
};

// The input of the model's unit step response s: 0 for the first `delay`
// samples, then 1 (the record's input is that much later too).
std::vector<double> delayed_unit_step(std::size_t n, std::size_t delay);

}  // namespace tf1::engine
