/*
 * Fits parameters by least squares with MINPACK's Levenberg-Marquardt routine lmder.
 * fit_least_squares sets the limits and work arrays, and lmder calls evaluate back for residuals,
 * Jacobians and progress. A Problem passed as the void pointer carries the model in and the counts
 * and stop reason out, and describe_stop puts these into words. The model is then evaluated once
 * more at the final point for the reported residuals and the covariance.
 */
#include "least_squares.h"

#include <cminpack.h>

#include <cmath>
#include <limits>

namespace tf1::engine {
namespace {

// Stands in for a residual that overflowed at a trial point, so that the
// step is rejected and shortened instead of poisoning the iteration.
constexpr double kOverflowedResidual = 1e150;

// Lives on the stack of fit_least_squares for one call of lmder; the model and settings are
// borrowed, not owned.
struct Problem {
    ModelEvaluator* model;
    const FitSettings* settings;
    int max_iterations;
    int jacobians = 0;
    int residuals = 0;
    bool stopped_at_limit = false;
    bool non_finite_jacobian = false;
};

// iflag selects the task: 0 reports progress, 1 fills fvec, and otherwise fjac is filled. A
// negative return makes lmder stop and hand that value back as info. The leading dimension can be
// ignored because fit_least_squares passes m, so fjac is packed column by column.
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
        for (int i = 0; i < m; ++i)
            if (!std::isfinite(fvec[i])) fvec[i] = std::signbit(fvec[i]) ? -kOverflowedResidual : kOverflowedResidual;
        return 0;
    }
    // Tested before the count goes up: a limit of 50 allows 50 Jacobians and stops at the request
    // for the next.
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
    // Only codes 1 to 4 count as converged. Codes 6 to 8 mean that a tolerance asks for more than
    // the arithmetic can give, and they are reported under their own status.
    out.converged = info >= 1 && info <= 4;
    // Negative codes come only from evaluate, which returns -1 in two cases: the iteration limit,
    // or a Jacobian that is not finite.
    if (info < 0) {
        if (problem.stopped_at_limit) {
            out.status = "max_iterations";
            out.message = "the iteration limit (" + std::to_string(problem.max_iterations) + ") was reached";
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

// (J^T J)^-1 from a pivoted QR factorization of J (qrfac, then covar).
std::vector<double> unscaled_covariance(ModelEvaluator& model, const std::vector<double>& params) {
    const int m = static_cast<int>(model.size()), n = static_cast<int>(params.size());
    std::vector<double> j(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
    model.jacobian(params.data(), j.data());
    // An empty result means that no covariance can be given; the fit itself still stands.
    for (const double v : j)
        if (!std::isfinite(v)) return {};
    std::vector<int> ipvt(static_cast<std::size_t>(n));
    std::vector<double> rdiag(static_cast<std::size_t>(n)), acnorm(static_cast<std::size_t>(n)), wa(static_cast<std::size_t>(n));
    // Pivoting puts the largest remaining column first, with the order kept in ipvt. The part of R
    // above the diagonal stays in j, while its diagonal goes to rdiag.
    qrfac(m, n, j.data(), m, 1, ipvt.data(), n, rdiag.data(), acnorm.data(), wa.data());
    // covar expects all of R in the upper triangle, so the diagonal is put back; element (k, k) of
    // the column-major array is at k * m + k.
    for (int k = 0; k < n; ++k) j[static_cast<std::size_t>(k) * static_cast<std::size_t>(m) + static_cast<std::size_t>(k)] = rdiag[static_cast<std::size_t>(k)];
    // A column is taken as dependent when its diagonal is below tol * |r11|.
    const double tol = 100 * std::numeric_limits<double>::epsilon();
    double smallest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < n; ++k) smallest = std::min(smallest, std::abs(rdiag[static_cast<std::size_t>(k)]));
    // Because of the pivoting, rdiag[0] sets the scale. The negated comparison also refuses a
    // Jacobian of zeros, where 0 > 0 is false. Without this test, covar would return a matrix
    // covering only the independent columns.
    if (!(smallest > tol * std::abs(rdiag[0]))) return {};
    covar(n, j.data(), m, ipvt.data(), tol, wa.data());
    std::vector<double> c(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    // covar leaves its result in the top n rows of j, in the original parameter order. The columns
    // there are m apart, so they are copied into a compact n by n array.
    for (int r = 0; r < n; ++r)
        for (int col = 0; col < n; ++col)
            c[static_cast<std::size_t>(r * n + col)] = j[static_cast<std::size_t>(col) * static_cast<std::size_t>(m) + static_cast<std::size_t>(r)];
    return c;
}

}  // namespace

// x is taken by value because lmder updates it in place from the starting point to the final
// estimate.
FitOutcome fit_least_squares(ModelEvaluator& model, std::vector<double> x, const FitSettings& settings) {
    const int m = static_cast<int>(model.size()), n = static_cast<int>(x.size());
    // A limit that is not positive means the default: with 3 parameters, 100 * 4 = 400 iterations.
    Problem problem{&model, &settings, settings.max_iterations > 0 ? settings.max_iterations : 100 * (n + 1)};
    // The default tolerance is about 1.5e-8, the square root of the double precision step.
    const double tol = settings.tolerance > 0 ? settings.tolerance : std::sqrt(std::numeric_limits<double>::epsilon());

    const std::size_t mm = static_cast<std::size_t>(m), nn = static_cast<std::size_t>(n);
    std::vector<double> fvec(mm), fjac(mm * nn), diag(nn), qtf(nn), wa1(nn), wa2(nn), wa3(nn), wa4(mm);
    std::vector<int> ipvt(nn);
    int nfev = 0, njev = 0;
    // Residual evaluations are bounded generously: iterations are what
    // --max-iter limits, counted as Jacobian evaluations.
    const int maxfev = 10 * problem.max_iterations + 100;
    // The same tolerance serves for the sum of squares and for the parameters; the gradient
    // tolerance is 0, so that test needs exact orthogonality. Mode 1 lets lmder scale the
    // variables itself, and progress calls with iflag 0 are asked for only when there is a
    // callback.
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
    // Called on the model directly, so it adds nothing to the evaluation counts, and a residual
    // that is not finite shows as it is.
    model.residual(x.data(), out.residual.data());
    // Computed whatever the stop reason, so a fit that did not converge can still carry a
    // covariance.
    out.unscaled_covariance = unscaled_covariance(model, x);
    return out;
}

}  // namespace tf1::engine
