"""fit against known parameters and against the tf1 fit tool."""
import json
import os
import subprocess

import numpy as np
import pytest

import tf1

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")


def prbs(n, seed):
    return np.where(np.random.default_rng(seed).random(n) < 0.5, -1.0, 1.0)


@pytest.mark.parametrize("params", [(0.5, 0.25, -0.8), (0.0, 1.2, 0.6), (0.7, -0.5)])
def test_noise_free_data_recovers_the_parameters(params):
    u = prbs(500, 3)
    r = tf1.fit(u, tf1.simulate(params, u), form=len(params))
    assert r.converged
    # With b0 = 0 the model is also (b1, 0, a1) one sample later: the delays 0
    # and 1 both fit it exactly, and which RSS comes out lower is rounding.
    expected = (params[1], 0.0, params[2]) if params[0] == 0 and r.report["delay"] == 1 else params
    np.testing.assert_allclose(r.params, expected, rtol=1e-9, atol=1e-9)


@pytest.mark.parametrize("params", [(0.3, 0.4, -0.85), (1.0, -0.6)])
def test_noisy_estimates_lie_within_three_standard_deviations(params):
    u = prbs(800, 4)
    y = tf1.simulate(params, u) + 0.05 * np.random.default_rng(5).standard_normal(800)
    r = tf1.fit(u, y, form=len(params))
    assert np.all(np.abs(r.params - params) < 3 * r.stderr)
    assert r.covariance.shape == (len(params), len(params))
    assert r.aicc == pytest.approx(r.aic + 2 * r.params.size * (r.params.size + 1) / (800 - r.params.size - 1))


@pytest.mark.skipif(not os.environ.get("TF1_TOOL"), reason="the tf1 tool is not built")
@pytest.mark.parametrize("form", [2, 3])
@pytest.mark.parametrize("options", [{}, {"center": "mean", "ts": 10.0}, {"init": (0.1, 0.1, -0.5), "tol": 1e-10},
                                     {"detrend": "linear", "decimate": 2, "ts": 10.0}])
def test_equals_the_fit_tool_bit_for_bit(form, options):
    path = os.path.join(EXAMPLES, "heater.csv")
    options = dict(options)
    if "init" in options:
        options["init"] = options["init"][-form:] if form == 2 else options["init"]
    flags = []
    for key, value in options.items():
        flags += [f"--{key}", ",".join(repr(v) for v in value) if isinstance(value, tuple) else str(value)]
    # --time none: the tool would take the sample time from the file's t column.
    tool = json.loads(subprocess.check_output([os.environ["TF1_TOOL"], "fit", "--json", "--form", str(form), *flags,
                                               "--time", "none", path]))
    data = np.loadtxt(path, delimiter=",", skiprows=1)
    r = tf1.fit(data[:, 1], data[:, 2], form=form, **options)  # columns t, u, y
    ours = dict(r.report)
    assert ours.pop("file") == "data" and tool.pop("file") == path
    # Only a file has columns and a dialect.
    assert ours.pop("columns") is None and tool.pop("columns")["how"] == "by their names"
    assert ours.pop("dialect") is None and tool.pop("dialect")["separator"] == ","
    # json.loads reads the shortest round-trip digits: equal floats are equal bits.
    assert ours == tool


def test_repr_is_readable():
    u = prbs(300, 6)
    text = repr(tf1.fit(u, tf1.simulate((0.5, 0.25, -0.8), u) + 0.01 * np.sin(np.arange(300))))
    for word in ("three-parameter form", "b0", "b1", "a1", "95%", "fit", "AICc", "DC gain"):
        assert word in text
