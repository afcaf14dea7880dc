#include "fit/least_squares.h"

#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/all_finite.h"
#include "core/power_of_two.h"
#include <optional>
#include <span>
#include "numerics/dense.h"

namespace tf1::engine {
namespace {

using Vector = Eigen::VectorXd;
using Matrix = Eigen::MatrixXd;
namespace lm = Eigen::LevenbergMarquardtSpace;

double sum_of_squares(const std::vector<double>& v) {
    double s = 0;
    for (const double x : v) s += x * x;
    return s;
}


// The minimizer works on z = x / 2^s, s chosen per parameter so that the
// columns of the starting Jacobian in z have lengths in [0.5, 1).  With the
// variables scaled internally (MINPACK's mode 1) every iterate is the same
// in exact arithmetic, and the scaling by powers of two is exact; but the
// port's QR judges rank relative to its largest pivot, so columns many
// orders of magnitude apart (b0 beside the a1 of a slow model, or
// parameters near 1e300) would be taken as dependent without it.
std::vector<int> column_scales(const std::vector<double>& j, const std::vector<double>& x) {
    const std::size_t n = x.size(), m = n > 0 ? j.size() / n : 0;
    std::vector<int> s(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        const double length = vector_length(std::span<const double>(&j[c * m], m));
        if (!(length > 0) || !std::isfinite(length)) continue;
        int e = 0;
        std::frexp(length, &e);
        if (std::isfinite(std::ldexp(x[c], e))) s[c] = -e;
    }
    return s;
}

// The model as the minimizer calls it, in z.  A negative return stops the
// minimizer (it then reports UserAsked); the flags say why.
//
// The minimizer sees the problem reduced to p + 1 rows: at each iterate x
// the R of the QR of [J f] (numerics/dense.h), whose first p columns stand
// for the Jacobian and whose last for the residual, with the same |J d + f|
// for every step d; at a trial point a vector with the residual's length.
// In exact arithmetic every step, ratio and test is that of the minimizer
// on the full m rows; but its QR, its Q^T f and its norms then cost a few
// O(p) operations instead of passes over m rows.
struct Problem {
    OutputErrorModel* model = nullptr;
    const FitSettings* settings = nullptr;
    int max_iterations = 0;
    std::vector<int> scales;              // x_j = z_j 2^scales[j]
    std::vector<double> first_jacobian;   // at the start, in x: the first iteration's
    Vector* reduced = nullptr;            // the minimizer's residual vector (p + 1 rows)
    std::vector<double> x;                // work: the point in x
    std::vector<double> residual;         // the full residual at the latest evaluation
    std::vector<double> jac;              // work: the full Jacobian in z
    Vector evaluated_at;                  // the latest evaluation's z
    double evaluated_rss = 0;             // and its sum of squares
    double iterate_rss = 0;               // that of the iterate of the latest Jacobian
    int jacobians = 0;
    int residuals = 0;
    bool stopped_at_limit = false;
    bool non_finite_jacobian = false;
    bool non_finite_start = false;
    bool last_trial_non_finite = false;  // the latest residual evaluation overflowed
    int non_finite_trials = 0;

    std::size_t samples() const { return model->size(); }
    Eigen::Index values() const {
        // Fewer samples than parameters: the minimizer's own check refuses them.
        const std::size_t p = scales.size();
        return static_cast<Eigen::Index>(samples() < p ? samples() : p + 1);
    }

    const double* in_x(const Vector& z) {
        x.resize(static_cast<std::size_t>(z.size()));
        for (Eigen::Index i = 0; i < z.size(); ++i) x[static_cast<std::size_t>(i)] = std::ldexp(z[i], scales[static_cast<std::size_t>(i)]);
        return x.data();
    }

    // The full residual at z and its sum of squares.
    void evaluate(const Vector& z) {
        residual.resize(samples());
        model->residual(in_x(z), residual.data());
        evaluated_at = z;
        // A residual that is not finite stands in as infinite (operator());
        // finite squares say that every entry is.
        evaluated_rss = sum_of_squares(residual);
        if (!std::isfinite(evaluated_rss) && !all_finite(residual)) evaluated_rss = std::numeric_limits<double>::infinity();
    }

    // A trial point whose residuals overflowed gets an infinite residual
    // vector: the minimizer then sees an infinite norm, takes the actual
    // reduction as -1 and rejects the step, shrinking the trust region
    // tenfold.  (A finite stand-in could look better than genuinely large
    // residuals.)  At the starting point there is nothing to fall back on,
    // so the fit stops.
    int operator()(const Vector& z, Vector& fvec) {
        ++residuals;
        evaluate(z);
        last_trial_non_finite = !std::isfinite(evaluated_rss);
        if (!last_trial_non_finite) {
            // What the minimizer sees of a trial: the residual's length, then zeros.
            fvec.setZero();
            fvec[0] = vector_length(residual, evaluated_rss);
            return 0;
        }
        fvec.setConstant(std::numeric_limits<double>::infinity());
        ++non_finite_trials;
        if (residuals == 1) {
            non_finite_start = true;
            return -1;
        }
        return 0;
    }

    // Each Jacobian begins an iteration: the limit is checked here, and the
    // progress of the iteration reported once the Jacobian is in.  The
    // minimizer asks for it at its iterate, the point it evaluated last (the
    // start, or the trial it accepted); the residual vector it holds is
    // then replaced by the reduced one.
    int df(const Vector& z, Matrix& fjac) {
        if (jacobians >= max_iterations) {
            stopped_at_limit = true;
            return -1;
        }
        const std::size_t m = samples(), p = scales.size();
        jac.resize(m * p);
        if (jacobians == 0) std::copy(first_jacobian.begin(), first_jacobian.end(), jac.begin());
        else model->jacobian(in_x(z), jac.data());
        ++jacobians;
        // A NaN or an infinity, or a column that overflowed in its scaling,
        // leaves no reduced system.
        for (std::size_t c = 0; c < p; ++c)
            scale_by_power_of_two(std::span<double>(jac.data() + c * m, m), scales[c]);
        if (!(evaluated_at.size() == z.size() && evaluated_at == z)) evaluate(z);
        iterate_rss = evaluated_rss;
        const std::optional<std::vector<double>> r = reduced_least_squares(jac, residual, p, settings->threads);
        if (!r) {
            non_finite_jacobian = true;
            return -1;
        }
        const Eigen::Index rows = fjac.rows();
        for (Eigen::Index c = 0; c < fjac.cols(); ++c)
            for (Eigen::Index i = 0; i < rows; ++i) fjac(i, c) = (*r)[static_cast<std::size_t>(c * rows + i)];
        for (Eigen::Index i = 0; i < rows; ++i) (*reduced)[i] = (*r)[static_cast<std::size_t>(fjac.cols() * rows + i)];
        report_progress(iterate_rss);
        return 0;
    }

    // The sum of squares at z, the point the minimizer stopped at: its
    // latest evaluation or the iterate of its latest Jacobian.
    double rss_at(const Vector& z) const {
        return evaluated_at.size() == z.size() && evaluated_at == z ? evaluated_rss : iterate_rss;
    }

    void report_progress(double rss) const {
        if (settings->progress) settings->progress(jacobians, rss, residuals);
    }
};

struct Stop {
    FitStatus status;
    const char* message;
};

Stop stop_of(lm::Status info) {
    switch (info) {
        case lm::RelativeReductionTooSmall:
            return {FitStatus::converged, "relative reduction of the sum of squares is at most ftol"};
        case lm::RelativeErrorTooSmall: return {FitStatus::converged, "relative change of the parameters is at most xtol"};
        case lm::RelativeErrorAndReductionTooSmall:
            return {FitStatus::converged, "both the sum of squares and the parameters have converged"};
        case lm::CosinusTooSmall:
            return {FitStatus::converged, "the residual vector is orthogonal to the Jacobian's columns"};
        case lm::TooManyFunctionEvaluation:
            return {FitStatus::max_evaluations, "the limit on residual evaluations was reached"};
        case lm::FtolTooSmall:
            return {FitStatus::ftol_too_small, "ftol is too small: no further reduction of the sum of squares is possible"};
        case lm::XtolTooSmall:
            return {FitStatus::xtol_too_small, "xtol is too small: no further improvement of the parameters is possible"};
        case lm::GtolTooSmall:
            return {FitStatus::gtol_too_small,
                    "the residual vector is orthogonal to the Jacobian's columns to machine precision"};
        default: return {FitStatus::improper_input, "improper input to the minimizer"};
    }
}

void describe_stop(lm::Status info, const Problem& problem, FitOutcome& out) {
    if (info == lm::UserAsked) {
        out.status = problem.stopped_at_limit ? FitStatus::max_iterations : FitStatus::non_finite;
        if (problem.stopped_at_limit)
            out.message = "the iteration limit (" + std::to_string(problem.max_iterations) + ") was reached";
        else if (problem.non_finite_start)
            out.message = "the residuals are not finite at the starting point";
        else
            out.message = "the Jacobian is not finite at the current point";
    } else {
        const Stop stop = stop_of(info);
        out.status = stop.status;
        out.message = stop.message;
    }
    out.converged = out.status == FitStatus::converged;
}

// (J^T J)^-1 from a pivoted QR factorization of J and covar; empty, with
// the reason, when it cannot be had.
std::vector<double> unscaled_covariance(OutputErrorModel& model, const std::vector<double>& params, FitOutcome& out,
                                        int threads) {
    std::vector<double> j(model.size() * params.size());
    model.jacobian(params.data(), j.data());
    for (const double v : j)
        if (!std::isfinite(v)) {
            out.covariance_failure = CovarianceProblem::jacobian_not_finite;
            out.covariance_problem = "the Jacobian is not finite at the estimate";
            return {};
        }
    // A column is taken as dependent when its diagonal is below tol * |r11|
    // (columns judged at lengths in [0.5, 1), so by directions, not units:
    // the column of a1 of a slow or unstable model can be many orders of
    // magnitude longer than those of b0 and b1).
    const double tol = 100 * std::numeric_limits<double>::epsilon();
    std::optional<std::vector<double>> c = inverse_gram(j, params.size(), tol, threads);
    if (!c) {
        out.covariance_failure = CovarianceProblem::rank_deficient;
        out.covariance_problem =
            "the Jacobian is rank deficient at the estimate: the data do not determine the parameters";
        return {};
    }
    for (const double v : *c)
        if (!std::isfinite(v)) {
            out.covariance_failure = CovarianceProblem::not_finite;
            out.covariance_problem = "the covariance is not finite at the estimate";
            return {};
        }
    return std::move(*c);
}

// A stop is a convergence only if what it stopped at is finite: the
// estimate, its residuals and its covariance, and not a trial point that
// overflowed (the minimizer may shrink its step onto the last good point
// and call that convergence).
void check_result(const Problem& problem, lm::Status info, FitOutcome& out) {
    if (out.status == FitStatus::non_finite) return;
    std::string why;
    if (!all_finite(out.params)) why = "the estimate is not finite";
    else if (!all_finite(out.residual)) why = "the residuals are not finite at the estimate";
    else if (info != lm::ImproperInputParameters && info != lm::UserAsked && problem.last_trial_non_finite)
        why = "the minimizer stopped at a trial point whose residuals overflowed (" +
              std::to_string(problem.non_finite_trials) + " such points in all); the estimate is the last finite point";
    if (!why.empty()) {
        out.message = why + "; the minimizer reported: " + out.message;
        out.converged = false;
        out.status = FitStatus::non_finite;
        return;
    }
    if (out.converged && out.covariance_failure != CovarianceProblem::none) {
        out.converged = false;
        out.status = out.covariance_failure == CovarianceProblem::rank_deficient ? FitStatus::rank_deficient
                                                                                 : FitStatus::non_finite;
        out.message = "the minimizer converged, but " + out.covariance_problem;
    }
}

}  // namespace

const char* status_word(FitStatus status) {
    switch (status) {
        case FitStatus::converged: return "converged";
        case FitStatus::max_iterations: return "max_iterations";
        case FitStatus::max_evaluations: return "max_evaluations";
        case FitStatus::non_finite: return "non_finite";
        case FitStatus::rank_deficient: return "rank_deficient";
        case FitStatus::improper_input: return "improper_input";
        case FitStatus::ftol_too_small: return "ftol_too_small";
        case FitStatus::xtol_too_small: return "xtol_too_small";
        case FitStatus::gtol_too_small: return "gtol_too_small";
        case FitStatus::local_minimum: return "local_minimum";
        case FitStatus::unstable: return "unstable";
    }
    return "unknown";
}

FitOutcome fit_least_squares(OutputErrorModel& model, std::vector<double> start, const FitSettings& settings) {
    const int n = static_cast<int>(start.size());
    Problem problem;
    problem.model = &model;
    problem.settings = &settings;
    problem.max_iterations = settings.max_iterations > 0 ? settings.max_iterations : 100 * (n + 1);
    problem.first_jacobian.resize(model.size() * start.size());
    model.jacobian(start.data(), problem.first_jacobian.data());
    problem.scales = column_scales(problem.first_jacobian, start);
    const double tol = settings.tolerance > 0 ? settings.tolerance : std::sqrt(std::numeric_limits<double>::epsilon());

    Eigen::LevenbergMarquardt<Problem> minimizer(problem);
    // Zeros until the first evaluation (the minimizer keeps a vector of the right size).
    minimizer.fvec = Vector::Zero(problem.values());
    problem.reduced = &minimizer.fvec;
    // As MINPACK's lmder is called with them: ftol = xtol, gtol 0, the
    // initial step bound factor 100 and the variables scaled internally by
    // the column norms of the Jacobian (mode 1).  Residual evaluations are
    // bounded generously: iterations are what --max-iter limits, counted as
    // Jacobian evaluations.
    minimizer.parameters.ftol = tol;
    minimizer.parameters.xtol = tol;
    minimizer.parameters.gtol = 0;
    minimizer.parameters.factor = 100;
    minimizer.parameters.maxfev = 10 * problem.max_iterations + 100;
    minimizer.useExternalScaling = false;
    Vector z(n);
    for (int i = 0; i < n; ++i) z[i] = std::ldexp(start[static_cast<std::size_t>(i)], -problem.scales[static_cast<std::size_t>(i)]);
    // minimize() itself would go on after a stop asked for at the start.
    lm::Status info = minimizer.minimizeInit(z);
    if (info == lm::NotStarted)
        do info = minimizer.minimizeOneStep(z);
        while (info == lm::Running);
    // As lmder does on every return: the progress at the point it stopped at.
    if (problem.residuals > 0) problem.report_progress(problem.rss_at(z));
    else problem.report_progress(0);

    FitOutcome out;
    describe_stop(info, problem, out);
    const double* x = problem.in_x(z);
    out.params.assign(x, x + n);
    out.iterations = problem.jacobians;
    out.residual_evaluations = static_cast<int>(minimizer.nfev);
    out.jacobian_evaluations = problem.jacobians;
    // The residual at the estimate as the model gives it (the minimizer holds
    // only its reduced form): that of the latest evaluation where that was
    // the estimate, else evaluated afresh.
    if (problem.residuals > 0 && problem.evaluated_at == z) {
        out.residual = std::move(problem.residual);
    } else {
        out.residual.resize(model.size());
        model.residual(out.params.data(), out.residual.data());
    }
    out.unscaled_covariance = unscaled_covariance(model, out.params, out, settings.threads);
    check_result(problem, info, out);
    return out;
}

}  // namespace tf1::engine
