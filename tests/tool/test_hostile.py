"""Hostile and careless use of the command: extreme option values and odd
files, each answered with the right numbers or a clear refusal."""
import json

import pytest

from conftest import fit_json, run


@pytest.fixture
def delayed(tmp_path):
    """A record whose output answers 3 samples late, so the equivalent has a dead time."""
    path = tmp_path / "delayed.csv"
    run("simulate", "--params", "0,0.2,-0.9", "--n", 400, "--noise", 0.01, "--delay", 3, "--out", path, check=0)
    return path


# Sample times far from 1 s: everything in seconds scales with Ts, its
# standard deviation included (powers of two, so exactly).
SAMPLE_TIMES = [2.0 ** -1000, 2.0 ** 1000, 2.0 ** 1015]


@pytest.mark.parametrize("ts", SAMPLE_TIMES, ids=lambda t: f"ts={t:.3g}")
def test_time_standard_deviations_scale_with_the_sample_time(delayed, ts):
    base, scaled = (fit_json(delayed, "--delay", 3, "--ts", repr(t))[0] for t in (1.0, ts))
    tau, tau_ts = base["derived"]["time_constant"], scaled["derived"]["time_constant"]
    assert tau_ts["value"] == tau["value"] * ts
    assert tau_ts["stderr"] == tau["stderr"] * ts
    assert scaled["robust_derived"]["time_constant"] == base["robust_derived"]["time_constant"] * ts
    for name in ("time_constant", "dead_time"):
        assert scaled["fopdt"][name]["stderr"] == base["fopdt"][name]["stderr"] * ts, name
        assert scaled["fopdt"][name]["interval"] == [x * ts for x in base["fopdt"][name]["interval"]], name
