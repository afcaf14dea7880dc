"""The hint to decimate an oversampled record: read off the fitted model's
time constant and dead time in samples, whatever the fit's duration."""
import pytest

from conftest import fit_json, run

# params, samples, delay (simulated and fitted), the K hinted (None: no hint)
CASES = [
    ("slow lag", (0.002, 0, -0.998), 20000, 0, 8),      # tau 501 samples: 501 / 60
    ("long dead time", (0.005, 0, -0.995), 20000, 100, 4),  # tau 200, theta 99-100: theta / 20, below tau / 10
    ("short record", (0.002, 0, -0.998), 1500, 0, 2),   # K kept to what leaves 500 samples
    ("sampled as it should be", (0.1, 0, -0.9), 5000, 0, None),  # tau 9.5
]


def simulated(tmp_path, params, n, delay):
    path = tmp_path / "data.csv"
    run("simulate", "--params", ",".join(map(str, params)), "--n", n, "--noise", 0.01, "--delay", delay, "--out", path,
        check=0)
    return path


@pytest.mark.parametrize("name,params,n,delay,factor", CASES, ids=[c[0] for c in CASES])
def test_the_hint_follows_the_samples_per_time_constant_and_dead_time(tmp_path, name, params, n, delay, factor):
    data = simulated(tmp_path, params, n, delay)
    [r] = fit_json(data, "--delay", str(delay))
    hint = r["oversampling"]
    if factor is None:
        assert hint is None
        assert "  sampling   " not in run("fit", data, "--delay", str(delay), check=0).stdout
        return
    assert hint["factor"] == factor, hint
    assert hint["kept"] >= 500 and hint["time_constant_samples"] / factor >= 10
    assert f"--decimate {factor} keeps {hint['kept']} samples" in hint["hint"]
    text = run("fit", data, "--delay", str(delay), check=0).stdout
    assert f"  sampling   {hint['hint']}\n" in text


def test_a_decimated_fit_gets_no_hint(tmp_path):
    [r] = fit_json(simulated(tmp_path, (0.002, 0, -0.998), 20000, 0), "--decimate", "8")
    assert r["decimation"]["factor"] == 8 and r["oversampling"] is None
