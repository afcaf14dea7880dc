"""Advice from both residual tests and from the data: a failed independence
test says the model misses dynamics (never that robust standard deviations
mend it), a quantised y is named against the residual RMS, and a record
taken in closed loop is found by its own test (past residuals predicting u)."""
import numpy as np
from scipy.signal import lfilter

from conftest import fit_json, run


def write(path, u, y):
    path.write_text("u,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(u, y)))
    return path


def prbs(n, seed, hold=8):
    rng = np.random.default_rng(seed)
    return np.repeat(rng.choice([-1.0, 1.0], n // hold + 1), hold)[:n]


def test_a_model_that_misses_dynamics_is_said_to_and_robust_sds_are_not_the_cure(tmp_path):
    # Two lags of 20 and 8 samples behind 3 samples of delay: no first-order model follows it.
    rng = np.random.default_rng(3)
    u = prbs(1000, 3)
    y = lfilter([0, 0, 0, 1.0], [1.0], lfilter([0.05], [1, -0.95], lfilter([1 - 0.88], [1, -0.88], u)))
    path = write(tmp_path / "two_lags.csv", u, y + 0.01 * rng.standard_normal(1000))
    [r] = fit_json(path, "--delay", 3, "--ts", 1)
    assert r["residual_tests"]["cross_correlation"]["pass"] is False
    assert "the model misses dynamics, which neither set of standard deviations allows for" in r["stderr_advice"]["reason"]
    [caveat] = [c for c in r["caveats"] if c.startswith("the independence test failed")]
    assert "robust ones do not mend it" in caveat
    text = run("fit", path, "--delay", 3, "--ts", 1, check=0).stdout
    assert "Caveats" in text and caveat in text
    if r["pi_tuning"] is not None:
        assert "caveat: the settings hold only as far as the model does" in text


def test_a_quantised_output_is_named_against_the_residual_rms(tmp_path):
    rng = np.random.default_rng(4)
    u = prbs(1000, 4)
    y = lfilter([0, 0.1], [1, -0.95], u) + 0.005 * rng.standard_normal(1000)
    [fine] = fit_json(write(tmp_path / "fine.csv", u, y))
    assert not any("quantised" in c for c in fine["caveats"])
    [coarse] = fit_json(write(tmp_path / "coarse.csv", u, 0.25 * np.round(y / 0.25)), check=None)
    [caveat] = [c for c in coarse["caveats"] if c.startswith("y looks quantised")]
    assert "grid of step 0.25" in caveat


def test_feedback_in_the_record_is_a_named_test_with_its_p_value(tmp_path):
    # y_k = 0.9 y_(k-1) + 0.2 u_(k-1) + noise, under a PI at the sample time with the PRBS as setpoint.
    rng = np.random.default_rng(5)
    n, kc, ti = 1000, 1.0, 5.0
    r_set, noise = prbs(n, 5, hold=50), 0.3 * rng.standard_normal(n)
    u, x, y = np.zeros(n), np.zeros(n), np.zeros(n)
    e_before = 0.0
    for k in range(n):
        x[k] = (0.9 * x[k - 1] + 0.2 * u[k - 1]) if k else 0.0
        y[k] = x[k] + noise[k]
        e = r_set[k] - y[k]
        u[k] = (u[k - 1] if k else 0.0) + kc * ((e - e_before) + e / ti)
        e_before = e
    [closed] = fit_json(write(tmp_path / "closed.csv", u, y), "--delay", 1, check=None)
    t = closed["residual_tests"]["feedback"]
    assert t["pass"] is False and t["p_value"] < 1e-3 and t["dof"] == t["lags"]
    assert any(c.startswith("feedback: past residuals predict the input (p = ") for c in closed["caveats"])
    # The same plant in open loop: no feedback.
    u_open = prbs(n, 6)
    [open_loop] = fit_json(write(tmp_path / "open.csv", u_open, lfilter([0, 0.2], [1, -0.9], u_open) + noise),
                           "--delay", 1)
    assert open_loop["residual_tests"]["feedback"]["pass"] is True and open_loop["caveats"] == []
