// One data block for the plug-in and the calls on it.  Each evaluator owns
// its block, so evaluators on different threads may call the plug-in at once.
// The last residual and the last Jacobian are kept with the parameters they
// were computed at: asked again at the same parameters (bit for bit), the
// evaluator copies them instead of calling the plug-in, whose answer is a
// function of the parameters and the data alone.  A fit asks so for the
// residual at its estimate and for the Jacobian there (the covariance, the
// robust covariance): two O(n^2) calls of about seven spared.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/form.h"
#include "fit/missing_rows.h"
#include "fit/output_error_model.h"
#include "fit/plugin.h"

namespace tf1::engine {

class ModelEvaluator final : public OutputErrorModel {
public:
    // y may be empty: the evaluator then only simulates (model output).
    ModelEvaluator(const Plugin& plugin, Form form, std::span<const double> u, std::span<const double> y);

    std::size_t size() const override { return n_; }
    Form form() const override { return form_; }

    // resid[0..n-1] = model output - y.
    void residual(const double* params, double* resid) override;
    // jac: column-major, n rows, one column per parameter.
    void jacobian(const double* params, double* jac) override;
    // The model output itself: the residual against an observation of zeros.
    std::vector<double> simulate(const double* params) override;

private:
    const Plugin& plugin_;
    Form form_;
    std::size_t n_;
    MissingRows missing_;        // left out of the residual and the Jacobian
    std::vector<double> data_;   // u, y (0 where it is missing), work region
    std::vector<double> zeros_;  // u, 0, work region: for simulate, made when first asked for (with y)
    bool has_y_ = false;
    // The last answers and the parameters they are for (empty: none yet).
    std::vector<double> residual_at_, residual_;
    std::vector<double> earlier_residual_at_, earlier_residual_;  // the residual asked for before that
    std::vector<double> jacobian_at_, jacobian_;
};

}  // namespace tf1::engine
