"""Fits through the real executable and the real plug-in."""
import json
import math

import pytest

from conftest import EXAMPLES, fit_json, run

NAMES = {2: ("b0", "a1"), 3: ("b0", "b1", "a1")}


@pytest.mark.parametrize("params,signal", [
    ((0.5, 0.25, -0.8), "prbs"),
    ((0.0, 1.2, 0.6), "white"),
    ((2.0, -1.0, -0.95), "prbs"),
    ((0.7, -0.5), "prbs"),
    ((1.5, 0.9), "white"),
])
def test_noise_free_data_recovers_the_parameters(simulate, params, signal):
    form = len(params)
    # The raw model at the simulated delay: with the operating point and the
    # delay free, a white input's b0 = 0 is also delay 1 with b1 = 0.
    [r] = fit_json(simulate(params, n=500, signal=signal), "--form", form, "--center", "none", "--delay", 0)
    assert r["status"] == "converged"
    for name, true in zip(NAMES[form], params):
        assert r["params"][name] == pytest.approx(true, rel=1e-9, abs=1e-9)
    assert r["fit_percent"] == pytest.approx(100, abs=1e-6)


@pytest.mark.parametrize("params", [(0.3, 0.4, -0.85), (1.0, -0.6)])
@pytest.mark.parametrize("seed", [11, 12, 13])
def test_noisy_estimates_lie_within_three_standard_deviations(simulate, params, seed):
    form = len(params)
    [r] = fit_json(simulate(params, n=800, noise=0.05, seed=seed), "--form", form)
    assert r["status"] == "converged"
    for name, true in zip(NAMES[form], params):
        assert abs(r["params"][name] - true) < 3 * r["stderr"][name]


def test_automatic_start_converges_where_a_zero_start_does_not(simulate):
    # A slow pole: from zero the minimizer needs many more iterations than
    # from the equation-error / instrumental-variable start.
    data = simulate((0.2, 0.3, -0.999), n=500, noise=0.01, seed=5, signal="step")
    raw = ("--center", "none", "--delay", 0)  # the start of the plain model's fit
    [auto] = fit_json(data, "--max-iter", 5, *raw)
    [zero] = fit_json(data, "--max-iter", 5, "--init", "0,0,0", *raw, check=1)
    assert auto["status"] == "converged"
    assert zero["status"] == "max_iterations"
    assert auto["initial"]["a1"] == pytest.approx(-0.999, abs=1e-3)


def test_json_has_the_documented_schema(simulate):
    [r] = fit_json(simulate((0.5, 0.25, -0.8), noise=0.02), "--ts", 0.5)
    keys = {"file", "n", "form", "params", "stderr", "covariance", "initial", "rss", "mse", "rms", "fit_percent",
            "fpe", "aic", "aicc", "bic", "pole", "stable", "dc_gain", "residual_tests", "iterations", "evaluations",
            "status", "message"}
    assert keys <= r.keys()
    assert r["n"] == 400 and r["form"] == 3
    for k in ("params", "stderr", "initial"):
        assert list(r[k]) == ["a1", "b0", "b1"] or set(r[k]) == {"b0", "b1", "a1"}
    assert len(r["covariance"]) == 3 and all(len(row) == 3 for row in r["covariance"])
    assert r["covariance"][0][1] == pytest.approx(r["covariance"][1][0])
    for k in ("stderr",):
        for name in NAMES[3]:
            assert r[k][name] == pytest.approx(math.sqrt(r["covariance"][NAMES[3].index(name)][NAMES[3].index(name)]))
    for test in ("autocorrelation", "cross_correlation"):
        t = r["residual_tests"][test]
        assert {"statistic", "dof", "p_value", "pass", "lags", "max_abs", "bound"} <= t.keys()
        assert t["bound"] == pytest.approx(2.58 / math.sqrt(400))
    assert set(r["evaluations"]) == {"residual", "jacobian"}
    assert r["pole"] == pytest.approx(-r["params"]["a1"])
    assert r["dc_gain"] == pytest.approx((r["params"]["b0"] + r["params"]["b1"]) / (1 + r["params"]["a1"]))
    assert r["time_constant"] == pytest.approx(-0.5 / math.log(r["pole"]))
    n, p = 400, 3
    assert r["aic"] == pytest.approx(n * math.log(r["rss"] / n) + 2 * p)
    assert r["aicc"] == pytest.approx(r["aic"] + 2 * p * (p + 1) / (n - p - 1))
    assert r["bic"] == pytest.approx(n * math.log(r["rss"] / n) + p * math.log(n))
    assert r["fpe"] == pytest.approx(r["rss"] / n * (n + p) / (n - p))


def test_two_parameter_json_has_no_b1(simulate):
    [r] = fit_json(simulate((0.7, -0.5), noise=0.02), "--form", 2)
    assert set(r["params"]) == {"b0", "a1"} and set(r["stderr"]) == {"b0", "a1"}
    assert len(r["covariance"]) == 2


def test_jobs_give_the_sequential_result_in_input_order(simulate):
    files = [simulate((0.1 * k, 0.2, -0.5 - 0.04 * k), noise=0.03, seed=k, name=f"d{k}.csv") for k in range(6)]
    sequential = run("fit", "--json", *files, check=0).stdout
    parallel = run("fit", "--json", "-j", 4, *files, check=0).stdout
    assert parallel == sequential
    assert [json.loads(line)["file"] for line in parallel.splitlines()] == [str(f) for f in files]


def test_centering_removes_an_offset(simulate, tmp_path):
    data = simulate((0.5, 0.25, -0.8), n=600)
    lines = data.read_text().splitlines()
    shifted = tmp_path / "offset.csv"
    shifted.write_text("\n".join([lines[0]] + [f"{float(u) + 3},{float(y) + 10}" for u, y in
                                               (l.split(",") for l in lines[1:])]) + "\n")
    [r] = fit_json(shifted, "--center", "mean")
    [plain] = fit_json(shifted, "--center", "none", check=None)
    assert r["centering"] == "mean"
    assert r["fit_percent"] > 99 and plain["fit_percent"] < r["fit_percent"] - 5
    assert "mean removed" in run("fit", shifted, "--center", "mean", check=0).stdout


def test_validation_reports_the_fit_on_a_second_data_set(simulate):
    estimation = simulate((0.5, 0.25, -0.8), noise=0.02, seed=1, name="est.csv")
    validation = simulate((0.5, 0.25, -0.8), noise=0.02, seed=2, name="val.csv")
    # The raw model, which the difference equation below applies as it is.
    [r] = fit_json(estimation, "--validate", validation, "--center", "none", "--delay", 0)
    assert r["validation"]["n"] == 400
    assert r["validation"]["fit_percent"] > 90
    # The same numbers from the difference equation, on the validation data.
    rows = [tuple(map(float, line.split(","))) for line in validation.read_text().splitlines()[1:]]
    b0, b1, a1 = (r["params"][k] for k in ("b0", "b1", "a1"))
    model, previous_u, previous_m = [], 0.0, 0.0
    for u, _ in rows:
        previous_m = b0 * u + b1 * previous_u - a1 * previous_m
        previous_u = u
        model.append(previous_m)
    errors = [m - y for m, (_, y) in zip(model, rows)]
    mean_y = sum(y for _, y in rows) / len(rows)
    rss = sum(e * e for e in errors)
    assert r["validation"]["rms"] == pytest.approx(math.sqrt(rss / len(rows)), rel=1e-9)
    spread = math.sqrt(sum((y - mean_y) ** 2 for _, y in rows))
    assert r["validation"]["fit_percent"] == pytest.approx(100 * (1 - math.sqrt(rss) / spread), rel=1e-9)


def test_the_shipped_example_fits():
    p = run("fit", f"{EXAMPLES}/heater.csv", "--ts", 4, check=0)
    for text in ("Estimates", "std. dev.", "Correlation", "fit", "AICc", "DC gain", "time constant", "Residual tests"):
        assert text in p.stdout


def test_simulate_is_reproducible(tmp_path):
    a = run("simulate", "--params", "0.5,0.25,-0.8", "--noise", "0.1", "--seed", "9", check=0).stdout
    b = run("simulate", "--params", "0.5,0.25,-0.8", "--noise", "0.1", "--seed", "9", check=0).stdout
    c = run("simulate", "--params", "0.5,0.25,-0.8", "--noise", "0.1", "--seed", "10", check=0).stdout
    assert a == b and a != c
    assert a.splitlines()[0] == "u,y" and len(a.splitlines()) == 501


def test_json_keeps_one_line_per_file_when_some_cannot_be_fitted(simulate, tmp_path):
    good = simulate((0.5, 0.25, -0.8), name="good.csv")
    short = tmp_path / "short.csv"
    short.write_text("u,y\n1,2\n")
    p = run("fit", "--json", good, short, tmp_path / "missing.csv", good)
    assert p.returncode == 2
    lines = [json.loads(line) for line in p.stdout.splitlines()]
    assert [r["file"] for r in lines] == [str(good), str(short), str(tmp_path / "missing.csv"), str(good)]
    assert [r["status"] for r in lines] == ["converged", "error", "error", "converged"]
    assert "too few samples" in lines[1]["message"] and "No such file" in lines[2]["message"]


def test_verbose_progress_names_each_phase_in_its_own_words():
    p = run("fit", f"{EXAMPLES}/heater.csv", "--delay", "auto:8", "--center", "initial:30", "--decimate", "2", "-v",
            check=0)
    lines = [line.split(": ", 1)[1] for line in p.stderr.splitlines()]
    assert lines[0].startswith("read  (")
    assert lines[1].startswith("decimated by 2  (")
    screen = [line for line in lines if line.startswith("delay screen: ")]
    assert screen[0].startswith("delay screen: 1 candidate delay fitted, lowest RSS ")
    assert screen[-1].startswith("delay screen: 9 candidate delays fitted, lowest RSS ")
    assert any(line.startswith("start found, ") and " on the difference equation  (" in line for line in lines)
    fit = [line for line in lines if line.startswith("iteration ")]
    assert fit and all("RSS" in line and "residual evaluations" in line for line in fit)
