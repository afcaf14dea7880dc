// The model run as its difference equation,
//     m_k = b0 u_k + b1 u_(k-1) - a1 m_(k-1),  from rest,
// with its sensitivities run the same way: O(n) a call, where the plug-in's
// convolution is O(n^2).  The values agree with the plug-in's to rounding
// (a different order of operations, not the same bits), so it serves to
// find the neighbourhood of the estimate; the estimate itself and all that
// is reported come from the plug-in.
#pragma once

#include <span>
#include <vector>

#include "fit/missing_rows.h"
#include "fit/output_error_model.h"

namespace tf1::engine {

class RecursiveModel final : public OutputErrorModel {
public:
    // y may be empty: the model then only simulates.
    RecursiveModel(Form form, std::span<const double> u, std::span<const double> y);

    std::size_t size() const override { return u_.size(); }
    Form form() const override { return form_; }
    void residual(const double* params, double* resid) override;
    void jacobian(const double* params, double* jac) override;
    std::vector<double> simulate(const double* params) override;
    void simulate_into(const double* params, double* out) override;

private:
    // m[0..n-1] for the input `in`: the output, or a sensitivity when `in`
    // is its forcing term.
    void run(double b0, double b1, double a1, const double* in, double* m) const;

    Form form_;
    MissingRows missing_;
    std::vector<double> u_, y_;
};

}  // namespace tf1::engine
