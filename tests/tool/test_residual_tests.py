"""The residual tests through the command: the statistics against numpy and
scipy computed from the saved residuals, and the verdicts on data where the
tests cannot be computed."""
import json
import re

import numpy as np
import pytest
from scipy.stats import chi2

from conftest import fit_json, run

TESTS = ("autocorrelation", "cross_correlation")
# With the test for feedback in the data (past residuals predicting u).
ALL_TESTS = TESTS + ("feedback",)


def reference(u, e, fitted):
    """The tests' definitions, computed directly."""
    n = len(e)
    m = min(25, n // 4)
    e = e - e.mean()
    v = u - u.mean()
    auto = np.array([e[k:] @ e[:n - k] for k in range(1, m + 1)]) / (e @ e)
    q = n * (n + 2) * np.sum(auto ** 2 / (n - np.arange(1, m + 1)))
    cross = np.array([e[k:] @ v[:n - k] for k in range(m)]) / np.sqrt((e @ e) * (v @ v))
    ru = np.array([v[k:] @ v[:n - k] for k in range(m)]) / (v @ v)
    toeplitz = ru[np.abs(np.subtract.outer(np.arange(m), np.arange(m)))]
    s = n * cross @ np.linalg.solve(toeplitz, cross)
    return {"autocorrelation": (q, m, np.abs(auto).max()),
            "cross_correlation": (s, m - fitted, np.abs(cross).max())}


@pytest.mark.parametrize("params,signal,noise", [
    ((0.5, 0.25, -0.8), "prbs", 0.1),
    ((0.7, -0.5), "white", 0.05),
    ((1.0, 0.5, -0.9), "step", 0.02),
])
def test_statistics_are_those_of_the_saved_residuals(simulate, tmp_path, params, signal, noise):
    data = simulate(params, n=300, noise=noise, signal=signal)
    table = tmp_path / "fitted.csv"
    [r] = fit_json(data, "--form", len(params), "--save", table)
    saved = np.genfromtxt(table, delimiter=",", names=True)
    expected = reference(saved["u"], saved["residual"], len(params))
    for name in TESTS:
        t = r["residual_tests"][name]
        statistic, dof, max_abs = expected[name]
        assert t["lags"] == 25 and t["dof"] == dof
        assert t["statistic"] == pytest.approx(statistic, rel=1e-9)
        assert t["p_value"] == pytest.approx(chi2.sf(statistic, dof), rel=1e-9)
        assert t["pass"] is bool(t["p_value"] >= 0.01)
        assert t["max_abs"] == pytest.approx(max_abs, rel=1e-9)
        assert t["bound"] == pytest.approx(2.58 / np.sqrt(300))


def test_a_wrong_structure_fails_both_tests(tmp_path):
    # A second-order output: y_k = 1.5 y_(k-1) - 0.7 y_(k-2) + u_(k-1) + 0.5 u_(k-2) + noise
    rng = np.random.default_rng(3)
    u = np.sign(rng.standard_normal(400))
    y = np.zeros(400)
    for k in range(2, 400):
        y[k] = 1.5 * y[k - 1] - 0.7 * y[k - 2] + u[k - 1] + 0.5 * u[k - 2]
    path = tmp_path / "second_order.csv"
    np.savetxt(path, np.column_stack([u, y + 0.1 * rng.standard_normal(400)]), delimiter=",", header="u,y",
               comments="")
    [r] = fit_json(path, "--center", "none", "--delay", 0)  # the first-order model of a second-order plant, as it is
    for name in TESTS:
        t = r["residual_tests"][name]
        assert t["pass"] is False and t["p_value"] < 1e-6
        assert t["max_abs"] > t["bound"]
    assert run("fit", path, "--center", "none", "--delay", 0, check=0).stdout.count("FAIL") == 2


def write(path, u, y):
    path.write_text("u,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(u, y)))
    return path


@pytest.fixture
def degenerate(tmp_path, simulate):
    """Data sets on which a test cannot be computed: name -> (file, extra options, reasons)."""
    k = np.arange(60)
    return {
        "constant input": (write(tmp_path / "constant.csv", np.full(60, 2.0), np.sin(0.7 * k) + 0.1 * (k % 5)), (),
                           {"cross_correlation": "the input u is constant", "feedback": "the input u is constant"}),
        "all-zero data": (write(tmp_path / "zero.csv", np.zeros(60), np.zeros(60)), (),
                          {name: "the residuals are all equal" for name in ALL_TESTS}),
        # From an unstable start over 2000 samples the model output overflows.
        "non-finite residuals": (simulate((0.5, 0.25, -0.8), n=2000, noise=0.1, name="long.csv"),
                                 ("--init", "0.5,0.25,-1.5"),
                                 {name: "the residuals are not finite" for name in ALL_TESTS}),
    }


@pytest.mark.parametrize("case", ["constant input", "all-zero data", "non-finite residuals"])
def test_a_test_that_cannot_be_computed_says_so_and_never_passes(degenerate, case):
    path, options, reasons = degenerate[case]
    [r] = fit_json(path, *options, check=None)
    text = run("fit", path, *options).stdout
    section = text[text.index("Residual tests"):]
    for name in ALL_TESTS:
        t = r["residual_tests"][name]
        if name not in reasons:
            assert t["pass"] in (True, False) and t["statistic"] is not None
            continue
        assert t["pass"] is None and t["statistic"] is None and t["p_value"] is None and t["max_abs"] is None
        assert t["reason"].startswith(reasons[name])
        assert "not computed: " + t["reason"] in section
    assert section.count("not computed") == len(reasons)
    assert section.count("pass") + section.count("FAIL") == 3 - len(reasons)


def test_text_shows_the_statistics_and_tells_the_largest_value_from_the_band(simulate):
    data = simulate((0.5, 0.25, -0.8), n=1200, noise=0.1, seed=4)
    [r] = fit_json(data)
    text = run("fit", data, check=0).stdout
    pattern = (r"= (\S+)   chi-square\((\d+)\)   p = (\S+)   (pass|FAIL)\n"
               r"    largest \|r\| (\S+), (within|outside) the band (\S+)\n")
    found = re.findall(pattern, text)
    assert len(found) == 3
    for name, (statistic, dof, p, verdict, largest, side, band) in zip(ALL_TESTS, found):
        t = r["residual_tests"][name]
        assert float(statistic) == pytest.approx(t["statistic"], rel=1e-4)
        assert int(dof) == t["dof"]
        assert float(p) == pytest.approx(t["p_value"], rel=1e-2)
        assert verdict == ("pass" if t["pass"] else "FAIL")
        assert largest != band
        assert (float(largest) > float(band)) == (t["max_abs"] > t["bound"]) == (side == "outside")
        digits = len(largest.replace("0.", "", 1).lstrip("0"))
        assert float(largest) == pytest.approx(t["max_abs"], rel=10 ** (1 - digits))
