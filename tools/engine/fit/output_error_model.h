// What the least-squares fit and the start ask of a model: its residuals,
// their Jacobian and its output on one record.  Two implementations: the
// plug-in's (ModelEvaluator, O(n^2) a call, the answer the report is made
// of) and the difference equation's (RecursiveModel, O(n) a call, to get
// near that answer cheaply).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/form.h"

namespace tf1::engine {

class OutputErrorModel {
public:
    virtual ~OutputErrorModel() = default;
    virtual std::size_t size() const = 0;
    virtual Form form() const = 0;
    // resid[0..n-1] = model output - y.
    virtual void residual(const double* params, double* resid) = 0;
    // jac: column-major, n rows, one column per parameter.
    virtual void jacobian(const double* params, double* jac) = 0;
    // The model output itself.
    virtual std::vector<double> simulate(const double* params) = 0;
    // The same output written to out[0..n-1], for a caller that keeps its
    // buffer from call to call.
    virtual void simulate_into(const double* params, double* out) {
        const std::vector<double> m = simulate(params);
        std::copy(m.begin(), m.end(), out);
    }
};

}  // namespace tf1::engine
