"""A converged fit sits at the global minimum of the RSS: low signal to
noise on a single step used to leave the fit at a local minimum (a slow
pole, an RSS up to 11 % above the global one) from the equation-error
start.  The global minimum is found here independently, by profiling the
RSS over a fine grid of poles (for a fixed pole the model is linear in b0
and b1)."""
import numpy as np
import pytest
from scipy.signal import lfilter

from conftest import fit_json

DELAY = 6


def step_record(seed, n=600):
    """A unit step at k = 60 into 2 (1 - a) q^-6 / (1 - a q^-1), a = e^(-1/20), with white noise of sd 1."""
    rng = np.random.default_rng(seed)
    u = np.zeros(n)
    u[60:] = 1.0
    y = lfilter([0.0, 2 * (1 - np.exp(-1 / 20))], [1.0, -np.exp(-1 / 20)], np.concatenate([np.zeros(DELAY - 1), u])[:n])
    return u, y + rng.standard_normal(n)


def least_rss_over_poles(u, y):
    ud = np.concatenate([np.zeros(DELAY), u[:-DELAY]])
    poles = np.concatenate([np.exp(-1 / np.geomspace(0.01, 1e5, 3000)), -np.linspace(0.001, 0.999, 300)])
    best = np.inf
    for p in poles:
        x = lfilter([1.0], [1.0, -p], ud)
        X = np.column_stack([x, np.concatenate([[0.0], x[:-1]])])
        beta = np.linalg.lstsq(X, y, rcond=None)[0]
        best = min(best, float(np.sum((X @ beta - y) ** 2)))
    return best


# 23, 29 and 56 ended at local minima from the equation-error start alone.
@pytest.mark.parametrize("seed", [23, 29, 56, 5, 11])
def test_a_converged_fit_is_at_the_global_minimum(tmp_path, seed):
    u, y = step_record(seed)
    path = tmp_path / "step.csv"
    path.write_text("u,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(u, y)))
    [r] = fit_json(path, "--delay", DELAY, "--center", "none")  # the profile below has no operating point
    assert r["status"] == "converged"
    assert r["rss"] <= least_rss_over_poles(u, y) * (1 + 1e-7)
