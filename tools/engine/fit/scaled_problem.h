// The one boundary between the data's units and the fit's.  The fit runs on
// the data divided by powers of two (problem_scale.h), so that data of any
// magnitude a double can hold is fitted like the same data of order one.
// A ScaledProblem owns the scaled data, their evaluator and the scale: what
// goes in (the data, a given start) is converted once on the way in, and
// the fit's results (estimate, residuals, covariances, statistics, model
// output) once on the way out; nothing outside sees the scaled units.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/form.h"
#include "fit/drift_in_fit.h"
#include "fit/least_squares.h"
#include "fit/model_evaluator.h"
#include "numerics/problem_scale.h"
#include "fit/recursive_fit.h"
#include "io/dataset.h"
#include "fit/number_reasons.h"
#include "statistics/robust_covariance.h"
#include "statistics/statistics.h"

namespace tf1::engine {

// A fit's results in the data's units.  A number that a double cannot hold
// in those units (RSS of data of order 1e300) becomes NaN, with its
// approximate value in the reasons; scale-free numbers (fit percentage,
// correlations, residual tests) are as computed.
// The linear terms estimated with the model at the estimate (the operating
// point, a drift: fit/drift_in_fit.h): values in the data's units (c0 and c1
// in y's units, c1 per sample, c2 in u's); covariances q by q row-major in
// the fit's units, entry (a, b) times 2^(exponents[a] + exponents[b]) in the
// data's (so that a standard deviation is taken there and scaled once); in
// the order c0, c1, c2 of those estimated.
struct FittedTerms {
    LinearTerms used;
    std::vector<double> values, covariance, robust_covariance;
    std::vector<int> exponents;
};

struct FitInDataUnits {
    FitOutcome outcome;  // params and residual in the data's units
    FittedTerms terms;
    FitStatistics stats;
    RobustCovariance robust;  // HAC (Newey-West) covariance of the estimate
    std::vector<double> model_output;
    // The classical and robust covariances in the fit's units, and each
    // parameter's binary exponent there (param_exponents): what the
    // uncertainty of every reading is propagated from, so that it holds
    // where the covariances in the data's units are beyond doubles.
    std::vector<double> covariance_in_fit_units, robust_in_fit_units;
    std::vector<int> exponents;
};

// The estimate applied to another record, in the data's units.
struct AppliedEstimate {
    std::vector<double> model_output, residual;
    double fit_percent = 0, rms = 0;
    bool rss_finite = true;
};

// The record as the fit sees it: the input `delay` samples later, and both
// series divided by powers of two (chosen on the record as given, so that
// every delay of a record is fitted at one scale).
class ScaledRecord {
public:
    ScaledRecord(Form form, const DataSet& data, std::size_t delay);

    // In the fit's units.
    const DataSet& data() const { return scaled_; }
    // Parameters between the data's units and the fit's: b0 and b1 scale, a1 does not.
    std::vector<double> params_in(std::vector<double> params) const;
    std::vector<double> params_out(std::vector<double> params) const;
    // A residual sum of squares of the fit in the data's units is
    // rss * 2^rss_exponent().
    int rss_exponent() const { return 2 * scale_.y_exponent; }
    // A level of u in the fit's units, in the data's.
    double level_out(double level) const { return std::ldexp(level, scale_.u_exponent); }
    const ProblemScale& scale() const { return scale_; }

protected:
    Form form_;
    std::size_t delay_;
    ProblemScale scale_;
    DataSet scaled_;
};

// A scaled record with the plug-in's evaluator on it: the fit through the
// plug-in, its results converted once to the data's units.
class ScaledProblem : public ScaledRecord {
public:
    ScaledProblem(const Plugin& plugin, Form form, const DataSet& data, std::size_t delay);
    ScaledProblem(const ScaledProblem&) = delete;
    ScaledProblem& operator=(const ScaledProblem&) = delete;

    // The evaluator on data(), in the fit's units.
    ModelEvaluator& model() { return model_; }
    // The threads the fitted model's evaluations may use
    // (DriftInFit::set_threads; the same bits for any number).
    void use_threads(int threads) {
        if (drift_) drift_->set_threads(threads);
    }
    // A progress callback of the fit that reports the RSS in the data's units.
    std::function<void(int, double, int)> progress_out(std::function<void(int, double, int)> progress) const;

    // The plug-in's fit from the stage on the difference equation (made on
    // data(), in the fit's units); everything it returns is in the data's
    // units.  An estimate beyond the range of doubles in those units (the
    // data's gain y/u is too large or too small) is not a converged fit.
    FitInDataUnits fit(const RecursiveStage& stage, const FitSettings& settings, NumberReasons& reasons);

    // The estimate of fit() on another record (the same delay and scale, so
    // that it applies as it is).
    AppliedEstimate apply(const DataSet& other) const;

private:
    // The model fitted: model_, or with --detrend linear the same with y's
    // offset and slope and the input's level before the record estimated
    // with it (fit/drift_in_fit.h).
    OutputErrorModel& fitted();
    // The linear terms at estimate_ (none without them): their values here,
    // their covariances by covariances_of_terms.
    struct TermsAtEstimate {
        FittedTerms terms;
        DriftInFit::Terms at;  // the full Jacobian and its inverse Gram matrix
    };
    TermsAtEstimate terms_at_estimate();
    // Their classical and robust covariances into t.terms, from the fit's
    // residual and its prewhitening.
    void covariances_of_terms(TermsAtEstimate& t, const std::vector<double>& residual,
                              const std::vector<double>& prewhitening) const;

    const Plugin& plugin_;
    ModelEvaluator model_;
    ModelEvaluator step_;  // the model on a unit step, for --detrend linear
    std::unique_ptr<DriftInFit> drift_;
    std::vector<double> estimate_;  // fit()'s, in the fit's units
};

}  // namespace tf1::engine
