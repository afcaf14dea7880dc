"""Output-error fit of the model, with the uncertainty of the estimate.

The definitions are those of the `tf1 fit` tool: with n samples, p
parameters and residuals r = yhat - y, RSS = sum r^2, s^2 = RSS / (n - p),
covariance = s^2 (J^T J)^-1 at the estimate, fit = 100 (1 - |y - yhat| /
|y - mean y|), FPE = (RSS/n)(n + p)/(n - p), AIC = n ln(RSS/n) + 2p,
AICc = AIC + 2p(p + 1)/(n - p - 1), BIC = n ln(RSS/n) + p ln n.
"""
import math
from dataclasses import dataclass, field

import numpy as np
from scipy import optimize, stats

from . import _checks
from .model import jacobian, residual, simulate

_NAMES = {2: ("b0", "a1"), 3: ("b0", "b1", "a1")}
_INSTRUMENTAL_ITERATIONS = 4
_MAX_LAG = 25
_BAND_99 = 2.58


@dataclass
class FitResult:
    """The estimate and what is known of it.  Arrays follow the order of `names`."""

    names: tuple
    params: np.ndarray
    stderr: np.ndarray
    covariance: np.ndarray
    initial: np.ndarray
    n: int
    rss: float
    mse: float
    rms: float
    fit_percent: float
    fpe: float
    aic: float
    aicc: float
    bic: float
    pole: float
    stable: bool
    dc_gain: float
    status: str
    message: str
    nfev: int
    njev: int
    residual: np.ndarray = field(repr=False)
    autocorrelation_max: float = 0.0
    cross_correlation_max: float = 0.0
    correlation_bound: float = 0.0

    @property
    def converged(self):
        return self.status == "converged"

    def __repr__(self):
        lines = [f"FitResult({len(self.names)}-parameter form, n = {self.n}, {self.status}: {self.message})"]
        t = stats.t.ppf(0.975, self.n - len(self.names))
        for name, x, s in zip(self.names, self.params, self.stderr):
            lines.append(f"  {name:<3} = {x: .9g}  +- {s:.3g}  (95%: [{x - t * s:.6g}, {x + t * s:.6g}])")
        lines.append(f"  fit {self.fit_percent:.3f} %   RSS {self.rss:.6g}   RMS {self.rms:.6g}")
        lines.append(f"  FPE {self.fpe:.6g}   AIC {self.aic:.4f}   AICc {self.aicc:.4f}   BIC {self.bic:.4f}")
        lines.append(f"  pole {self.pole:.6g} ({'stable' if self.stable else 'not stable'})   DC gain {self.dc_gain:.6g}")
        lines.append(f"  {self.nfev} residual and {self.njev} Jacobian evaluations")
        return "\n".join(lines)


def _regressors(u, past, form):
    """Rows (u_k, u_(k-1), -past_(k-1)) for k = 1..n-1, in parameter order."""
    columns = [u[1:], u[:-1], -past[:-1]] if form == 3 else [u[1:], -past[:-1]]
    return np.column_stack(columns)


def _stabilize(theta):
    a1 = theta[-1]
    if abs(a1) >= 1:
        theta[-1] = 1 / a1 if abs(a1) > 1 else 0.99 * a1
    return theta


def automatic_start(u, y, form):
    """Equation-error (ARX) least squares, refined by instrumental variables
    whose instruments are the simulated output of the current model, with an
    unstable pole reflected inside the unit circle."""
    phi = _regressors(u, y, form)
    target = y[1:]

    def solve(instruments):
        a = instruments.T @ phi
        if not np.all(np.isfinite(a)) or np.linalg.cond(a) > 1e13:
            return None
        theta = np.linalg.solve(a, instruments.T @ target)
        return theta if np.all(np.isfinite(theta)) else None

    theta = solve(phi)
    if theta is None:
        return np.zeros(form)
    theta = _stabilize(theta)
    for _ in range(_INSTRUMENTAL_ITERATIONS):
        refined = solve(_regressors(u, simulate(theta, u), form))
        if refined is None:
            break
        theta = _stabilize(refined)
    return theta


def _correlation_max(e, other, first):
    e = e - e.mean()
    other = other - other.mean()
    norm = math.sqrt(float(e @ e) * float(other @ other))
    last = min(_MAX_LAG, e.size - 1)
    if not norm > 0 or last < first:
        return 0.0
    return max(abs(float(e[lag:] @ other[:e.size - lag])) / norm for lag in range(first, last + 1))


def fit(u, y, form=3, x0=None, max_nfev=None, tol=None):
    """Fits (b0 + b1 q^-1)/(1 + a1 q^-1) to input u and output y.

    form: 2 for (b0, a1) with b1 = 0, 3 for (b0, b1, a1).  x0: the starting
    point; default the equation-error / instrumental-variable estimate.
    Levenberg-Marquardt (scipy.optimize.least_squares, method "lm") with the
    plug-in's analytic Jacobian; ftol = xtol = tol, default sqrt(eps).
    """
    if form not in (2, 3):
        raise ValueError(f"form must be 2 or 3, got {form!r}")
    u = _checks.series(u, "u")
    y = _checks.series(y, "y")
    _checks.same_length(u, y)
    n, p = u.size, form
    if n <= p:
        raise ValueError(f"too few samples: n = {n}, the {'two' if p == 2 else 'three'}-parameter form needs more than {p}")
    if x0 is None:
        start = automatic_start(u, y, form)
    else:
        start = _checks.parameters(x0)
        if start.size != p:
            raise ValueError(f"x0 must hold {p} values for the {p}-parameter form, got {start.size}")
    tol = math.sqrt(np.finfo(float).eps) if tol is None else tol

    # x_scale="jac" is MINPACK's own scaling by the Jacobian's column norms
    # (mode 1), as in `tf1 fit`, so both take the same path to the same point.
    result = optimize.least_squares(lambda x: residual(x, u, y), start, jac=lambda x: jacobian(x, u), method="lm",
                                    x_scale="jac", ftol=tol, xtol=tol, gtol=1e-15,
                                    max_nfev=max_nfev or 100 * (p + 1) * 10)
    x = result.x
    r = residual(x, u, y)
    rss = float(r @ r)
    r_factor = np.linalg.qr(jacobian(x, u), mode="r")
    inverse = np.linalg.inv(r_factor)
    covariance = rss / (n - p) * (inverse @ inverse.T)
    spread = float(np.linalg.norm(y - y.mean()))
    mse = rss / n
    log_mse = math.log(mse) if mse > 0 else -math.inf  # a perfect fit
    aic = n * log_mse + 2 * p
    a1 = x[-1]
    b1 = x[1] if p == 3 else 0.0
    return FitResult(
        names=_NAMES[p], params=x, stderr=np.sqrt(np.diag(covariance)), covariance=covariance, initial=start,
        n=n, rss=rss, mse=mse, rms=math.sqrt(mse), fit_percent=100 * (1 - math.sqrt(rss) / spread) if spread > 0 else math.nan,
        fpe=mse * (n + p) / (n - p), aic=aic, aicc=aic + 2 * p * (p + 1) / (n - p - 1) if n > p + 1 else math.nan,
        bic=n * log_mse + p * math.log(n), pole=-a1, stable=abs(a1) < 1, dc_gain=(x[0] + b1) / (1 + a1),
        status="converged" if result.status > 0 else "max_evaluations" if result.status == 0 else "improper_input",
        message=result.message, nfev=result.nfev, njev=result.njev or 0, residual=r,
        autocorrelation_max=_correlation_max(r, r, 1), cross_correlation_max=_correlation_max(r, u, 0),
        correlation_bound=_BAND_99 / math.sqrt(n))
