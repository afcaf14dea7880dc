#include "fit/least_squares.h"

#include <cminpack.h>

#include <cmath>
#include <limits>

namespace tf1::engine {
namespace {

struct Problem {
    OutputErrorModel* model;
    const FitSettings* settings;
    int max_iterations;
    int jacobians = 0;
    int residuals = 0;
    bool stopped_at_limit = false;
    bool non_finite_jacobian = false;
    bool non_finite_start = false;
    bool last_trial_non_finite = false;  // the latest residual evaluation overflowed
    int non_finite_trials = 0;
};

// A trial point whose residuals overflowed gets an infinite residual vector:
// lmder then sees an infinite norm, takes the actual reduction as -1 and
// rejects the step, shrinking the trust region tenfold.  (A finite stand-in
// could look better than genuinely large residuals.)  At the starting point
// there is nothing to fall back on, so the fit stops.
bool overflowed(int m, double* fvec) {
    bool any = false;
    for (int i = 0; i < m; ++i) any = any || !std::isfinite(fvec[i]);
    if (any)
        for (int i = 0; i < m; ++i) fvec[i] = std::numeric_limits<double>::infinity();
    return any;
}

int evaluate(void* p, int m, int n, const double* x, double* fvec, double* fjac, int /*ldfjac*/, int iflag) {
    Problem& problem = *static_cast<Problem*>(p);
    if (iflag == 0) {
        if (problem.settings->progress) {
            double rss = 0;
            for (int i = 0; i < m; ++i) rss += fvec[i] * fvec[i];
            problem.settings->progress(problem.jacobians, rss, problem.residuals);
        }
        return 0;
    }
    if (iflag == 1) {
        ++problem.residuals;
        problem.model->residual(x, fvec);
        problem.last_trial_non_finite = overflowed(m, fvec);
        if (!problem.last_trial_non_finite) return 0;
        ++problem.non_finite_trials;
        if (problem.residuals == 1) {
            problem.non_finite_start = true;
            return -1;
        }
        return 0;
    }
    if (problem.jacobians >= problem.max_iterations) {
        problem.stopped_at_limit = true;
        return -1;
    }
    ++problem.jacobians;
    problem.model->jacobian(x, fjac);
    for (int i = 0; i < m * n; ++i)
        if (!std::isfinite(fjac[i])) {
            problem.non_finite_jacobian = true;
            return -1;
        }
    return 0;
}

void describe_stop(int info, const Problem& problem, FitOutcome& out) {
    out.converged = info >= 1 && info <= 4;
    if (info < 0) {
        if (problem.stopped_at_limit) {
            out.status = "max_iterations";
            out.message = "the iteration limit (" + std::to_string(problem.max_iterations) + ") was reached";
        } else if (problem.non_finite_start) {
            out.status = "non_finite";
            out.message = "the residuals are not finite at the starting point";
        } else {
            out.status = "non_finite";
            out.message = "the Jacobian is not finite at the current point";
        }
        return;
    }
    switch (info) {
        case 0: out.status = "improper_input"; out.message = "improper input to the minimizer"; break;
        case 1: out.status = "converged"; out.message = "relative reduction of the sum of squares is at most ftol"; break;
        case 2: out.status = "converged"; out.message = "relative change of the parameters is at most xtol"; break;
        case 3: out.status = "converged"; out.message = "both the sum of squares and the parameters have converged"; break;
        case 4: out.status = "converged"; out.message = "the residual vector is orthogonal to the Jacobian's columns"; break;
        case 5: out.status = "max_evaluations"; out.message = "the limit on residual evaluations was reached"; break;
        case 6: out.status = "ftol_too_small"; out.message = "ftol is too small: no further reduction of the sum of squares is possible"; break;
        case 7: out.status = "xtol_too_small"; out.message = "xtol is too small: no further improvement of the parameters is possible"; break;
        case 8: out.status = "gtol_too_small"; out.message = "the residual vector is orthogonal to the Jacobian's columns to machine precision"; break;
        default: out.status = "unknown"; out.message = "the minimizer stopped with code " + std::to_string(info); break;
    }
}

// (J^T J)^-1 from a pivoted QR factorization of J (qrfac, then covar);
// empty, with the reason in `why`, when it cannot be had.
std::vector<double> unscaled_covariance(OutputErrorModel& model, const std::vector<double>& params, std::string& why) {
    const int m = static_cast<int>(model.size()), n = static_cast<int>(params.size());
    std::vector<double> j(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
    model.jacobian(params.data(), j.data());
    for (const double v : j)
        if (!std::isfinite(v)) {
            why = "the Jacobian is not finite at the estimate";
            return {};
        }
    // Each column is brought to a length in [0.5, 1) by a power of two (exact)
    // so that the rank test below judges directions, not units: the column of
    // a1 of a slow or unstable model can be many orders of magnitude longer
    // than those of b0 and b1.
    std::vector<int> column_exponent(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        double* column = &j[static_cast<std::size_t>(k) * static_cast<std::size_t>(m)];
        const double length = enorm(m, column);
        if (!(length > 0)) {
            why = "the Jacobian is rank deficient at the estimate: the data do not determine the parameters";
            return {};
        }
        std::frexp(length, &column_exponent[static_cast<std::size_t>(k)]);
        for (int i = 0; i < m; ++i) column[i] = std::ldexp(column[i], -column_exponent[static_cast<std::size_t>(k)]);
    }
    std::vector<int> ipvt(static_cast<std::size_t>(n));
    std::vector<double> rdiag(static_cast<std::size_t>(n)), acnorm(static_cast<std::size_t>(n)), wa(static_cast<std::size_t>(n));
    qrfac(m, n, j.data(), m, 1, ipvt.data(), n, rdiag.data(), acnorm.data(), wa.data());
    for (int k = 0; k < n; ++k) j[static_cast<std::size_t>(k) * static_cast<std::size_t>(m) + static_cast<std::size_t>(k)] = rdiag[static_cast<std::size_t>(k)];
    // A column is taken as dependent when its diagonal is below tol * |r11|.
    const double tol = 100 * std::numeric_limits<double>::epsilon();
    double smallest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < n; ++k) smallest = std::min(smallest, std::abs(rdiag[static_cast<std::size_t>(k)]));
    if (!(smallest > tol * std::abs(rdiag[0]))) {
        why = "the Jacobian is rank deficient at the estimate: the data do not determine the parameters";
        return {};
    }
    covar(n, j.data(), m, ipvt.data(), tol, wa.data());
    std::vector<double> c(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
        for (int col = 0; col < n; ++col)
            c[static_cast<std::size_t>(r * n + col)] =
                std::ldexp(j[static_cast<std::size_t>(col) * static_cast<std::size_t>(m) + static_cast<std::size_t>(r)],
                           -column_exponent[static_cast<std::size_t>(r)] - column_exponent[static_cast<std::size_t>(col)]);
    for (const double v : c)
        if (!std::isfinite(v)) {
            why = "the covariance is not finite at the estimate";
            return {};
        }
    return c;
}

bool all_finite(const std::vector<double>& v) {
    for (const double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// A stop is a convergence only if what it stopped at is finite: the
// estimate, its residuals and its covariance, and not a trial point that
// overflowed (the minimizer may shrink its step onto the last good point
// and call that convergence).
void check_result(const Problem& problem, int info, const std::string& covariance_problem, FitOutcome& out) {
    if (out.status == "non_finite") return;
    std::string why;
    if (!all_finite(out.params)) why = "the estimate is not finite";
    else if (!all_finite(out.residual)) why = "the residuals are not finite at the estimate";
    else if (info > 0 && problem.last_trial_non_finite)
        why = "the minimizer stopped at a trial point whose residuals overflowed (" +
              std::to_string(problem.non_finite_trials) + " such points in all); the estimate is the last finite point";
    if (!why.empty()) {
        out.message = why + "; the minimizer reported: " + out.message;
        out.converged = false;
        out.status = "non_finite";
        return;
    }
    if (out.converged && !covariance_problem.empty()) {
        out.converged = false;
        out.status = covariance_problem.find("rank deficient") != std::string::npos ? "rank_deficient" : "non_finite";
        out.message = "the minimizer converged, but " + covariance_problem;
    }
}

}  // namespace

FitOutcome fit_least_squares(OutputErrorModel& model, std::vector<double> x, const FitSettings& settings) {
    const int m = static_cast<int>(model.size()), n = static_cast<int>(x.size());
    Problem problem{&model, &settings, settings.max_iterations > 0 ? settings.max_iterations : 100 * (n + 1)};
    const double tol = settings.tolerance > 0 ? settings.tolerance : std::sqrt(std::numeric_limits<double>::epsilon());

    const std::size_t mm = static_cast<std::size_t>(m), nn = static_cast<std::size_t>(n);
    std::vector<double> fvec(mm), fjac(mm * nn), diag(nn), qtf(nn), wa1(nn), wa2(nn), wa3(nn), wa4(mm);
    std::vector<int> ipvt(nn);
    int nfev = 0, njev = 0;
    // Residual evaluations are bounded generously: iterations are what
    // --max-iter limits, counted as Jacobian evaluations.
    const int maxfev = 10 * problem.max_iterations + 100;
    const int info = lmder(evaluate, &problem, m, n, x.data(), fvec.data(), fjac.data(), m, tol, tol, 0.0, maxfev,
                           diag.data(), 1, 100.0, settings.progress ? 1 : 0, &nfev, &njev, ipvt.data(), qtf.data(),
                           wa1.data(), wa2.data(), wa3.data(), wa4.data());

    FitOutcome out;
    describe_stop(info, problem, out);
    out.params = x;
    out.iterations = problem.jacobians;
    out.residual_evaluations = nfev;
    out.jacobian_evaluations = problem.jacobians;
    // Evaluated afresh: fvec may hold stand-ins for overflowed residuals.
    out.residual.resize(mm);
    model.residual(x.data(), out.residual.data());
    out.unscaled_covariance = unscaled_covariance(model, x, out.covariance_problem);
    check_result(problem, info, out.covariance_problem, out);
    return out;
}

}  // namespace tf1::engine
