// Several records of one plant as one least-squares problem: one (b0, b1,
// a1) for all, each record simulated from its own rest by its own
// evaluator, with its own operating point (and drift) estimated with the
// model (fit/drift_in_fit.h), the residuals stacked record after record.
// Each record's levels touch only its own rows, so projecting them out
// record by record is the projection of the stacked problem, and the
// stacked Jacobian its exact derivative.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "fit/drift_in_fit.h"
#include "fit/output_error_model.h"
#include "fit/plugin.h"
#include "io/dataset.h"

namespace tf1::engine {

class JointModel final : public OutputErrorModel {
public:
    // records: each as the model sees it (the input delayed by `delay`
    // samples, in the fit's units).  plugin: the plug-in's evaluators; null:
    // the difference equation's (fit/recursive_model.h), O(n) a call.
    JointModel(const Plugin* plugin, Form form, const std::vector<DataSet>& records, std::size_t delay);
    ~JointModel() override;
    JointModel(const JointModel&) = delete;
    JointModel& operator=(const JointModel&) = delete;

    std::size_t size() const override { return size_; }
    Form form() const override { return form_; }
    void residual(const double* params, double* resid) override;
    void jacobian(const double* params, double* jac) override;
    std::vector<double> simulate(const double* params) override;

    std::size_t records() const { return parts_.size(); }
    std::size_t first_row(std::size_t record) const;  // where the record's rows start
    std::size_t rows(std::size_t record) const;
    // The record's levels (null when its centring estimates none).
    DriftInFit* levels(std::size_t record);

private:
    struct Part;
    std::vector<std::unique_ptr<Part>> parts_;
    Form form_;
    std::size_t size_ = 0;
    std::vector<double> work_;
};

}  // namespace tf1::engine
