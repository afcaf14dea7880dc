/*
 * Turns calls on the whole problem into one call per record and puts the answers together. The
 * constructor builds each record's evaluators and gives it a fixed range of rows, which the later
 * calls use to place its results. The same parameter array goes to each record in turn. The
 * Jacobian passes through a buffer shared by the records, so calls on one object must not overlap.
 */
#include "fit/joint_problem.h"

#include <algorithm>

#include "fit/model_evaluator.h"
#include "fit/recursive_model.h"

namespace tf1::engine {

// The drift model is built on the two evaluators and declared after them, so it is destroyed
// first.
struct JointModel::Part {
    std::unique_ptr<OutputErrorModel> plain, step;
    std::unique_ptr<DriftInFit> drift;
    std::size_t first = 0, n = 0;
    OutputErrorModel& fitted() { return drift ? static_cast<OutputErrorModel&>(*drift) : *plain; }
};

namespace {

std::unique_ptr<OutputErrorModel> evaluator(const Plugin* plugin, Form form, const std::vector<double>& u,
                                            const std::vector<double>& y) {
    if (plugin) return std::make_unique<ModelEvaluator>(*plugin, form, u, y);
    return std::make_unique<RecursiveModel>(form, u, y);
}

}  // namespace

JointModel::JointModel(const Plugin* plugin, Form form, const std::vector<DataSet>& records, std::size_t delay)
    : form_(form) {
    for (const DataSet& d : records) {
        auto part = std::make_unique<Part>();
        const LinearTerms terms = linear_terms(d);
        part->plain = evaluator(plugin, form, d.u, d.y);
        part->step = evaluator(plugin, form, terms.level ? delayed_unit_step(d.u.size(), delay) : std::vector<double>{},
                               {});
        if (terms.any()) part->drift = std::make_unique<DriftInFit>(*part->plain, *part->step, d.y, terms);
        // The running total before this record is its first row: records of 100 and 50 samples
        // start at 0 and 100, and size_ ends at 150.
        part->first = size_;
        part->n = d.u.size();
        size_ += part->n;
        parts_.push_back(std::move(part));
    }
}

JointModel::~JointModel() = default;

std::size_t JointModel::first_row(std::size_t record) const { return parts_[record]->first; }
std::size_t JointModel::rows(std::size_t record) const { return parts_[record]->n; }
DriftInFit* JointModel::levels(std::size_t record) { return parts_[record]->drift.get(); }

void JointModel::residual(const double* params, double* resid) {
    for (const auto& part : parts_) part->fitted().residual(params, resid + part->first);
}

void JointModel::jacobian(const double* params, double* jac) {
    const std::size_t p = static_cast<std::size_t>(parameter_count(form_));
    for (const auto& part : parts_) {
        work_.resize(part->n * p);
        part->fitted().jacobian(params, work_.data());
        // Columns lie one after another, n long in the buffer but size_ long in the stack, so each
        // is copied separately. With records of 100 and 50 samples, column 1 of the second goes
        // from work_[50] to jac[250].
        for (std::size_t c = 0; c < p; ++c)
            std::copy_n(work_.data() + c * part->n, part->n, jac + c * size_ + part->first);
    }
}

std::vector<double> JointModel::simulate(const double* params) {
    std::vector<double> out;
    out.reserve(size_);
    for (const auto& part : parts_) {
        const std::vector<double> m = part->fitted().simulate(params);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

}  // namespace tf1::engine
