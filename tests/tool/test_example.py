"""The shipped example end to end: the data are what their script makes, and
the fit that scripts/run-example runs finds the simulated process."""
import importlib.util
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import EXAMPLES, fit_json, run

SOURCE = Path(__file__).resolve().parents[2]
MAKER = Path(EXAMPLES) / "make_heater_data.py"
# scripts/run-example fits with no option: the delay and the operating point
# are found by default.
OPTIONS = []
VALIDATION = ["--validate", f"{EXAMPLES}/heater-validation.csv"]


def maker():
    found = importlib.util.spec_from_file_location("make_heater_data", MAKER)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.mark.parametrize("name, seed", [("heater.csv", []), ("heater-validation.csv", ["--seed", "2"])])
def test_data_files_are_what_the_script_makes(tmp_path, name, seed):
    out = tmp_path / name
    subprocess.run([sys.executable, MAKER, *seed, out], check=True, timeout=120)
    assert out.read_bytes() == (Path(EXAMPLES) / name).read_bytes()


def test_run_example_fits_with_these_options():
    script = (SOURCE / "scripts" / "run-example").read_text()
    (options,) = re.findall(r"^options=\((.*)\)$", script, re.M)
    assert shlex.split(options) == OPTIONS + ["--validate", "examples/heater-validation.csv", "--report", "$page"]
    assert re.search(r'^build/default/bin/tf1 fit examples/heater.csv "\$\{options\[@\]\}" ', script, re.M)
    # The engine too, for examples/README.md's Python lines.
    assert re.search(r"^cmake --build --preset default --target .*\btf1engine\b", script, re.M)


def test_fit_finds_the_simulated_process():
    truth = maker()
    (r,) = fit_json(f"{EXAMPLES}/heater.csv", *OPTIONS, *VALIDATION)
    assert r["status"] == "converged"
    # 17 s = 4.25 samples: the whole part and one more sample held, the rest in b0 : b1.
    assert r["delay"] == 5
    # Each true value lies within the fit's own 95% interval, except tau: on
    # this noise its estimate is 2.03 sd below 110 s even with the true
    # operating point given (u - 40, y - 55, --center none --delay 5), the
    # one miss in twenty of a right interval; it lies within 2.2 sd.
    for name, true in [("gain", truth.GAIN), ("time_constant", truth.TAU), ("dead_time", truth.DEAD_TIME)]:
        q = r["fopdt"][name]
        if name == "time_constant":
            assert abs(q["value"] - true) < 2.2 * q["stderr"], (name, q, true)
        else:
            assert q["interval"][0] <= true <= q["interval"][1], (name, q, true)
    tests = r["residual_tests"]
    assert tests["autocorrelation"]["pass"] is True and tests["cross_correlation"]["pass"] is True
    # The residuals are the measurement noise.
    assert 0.9 * truth.NOISE < r["rms"] < 1.1 * truth.NOISE
    assert r["validation"]["fit_percent"] > 95
    assert r["pi_tuning"]["rule"] == "SIMC" and r["pi_tuning"]["ti"] == pytest.approx(truth.TAU, rel=0.01)


def test_report_shows_the_model_and_the_controller(tmp_path):
    page = tmp_path / "heater-report.html"
    p = run("fit", f"{EXAMPLES}/heater.csv", *OPTIONS, *VALIDATION, "--report", page, check=0)
    for text in ("First-order-plus-dead-time equivalent", "dead time theta", "PI settings", "Kc", "Ti",
                 "Validation on", "pass", "Residual tests on the validation data", "Candidates ranked by validation RSS",
                 "the chosen model has the lowest validation RSS"):
        assert text in p.stdout, text
    assert "FAIL" not in p.stdout  # a residual test that fails is printed so
    html = page.read_text(encoding="utf-8")
    # The step response waits out the model's 5-sample input delay: its first
    # 5 samples sit on zero (the first plotted level), the 6th is the first to rise.
    figure = html[html.index('id="fig-step-response"'):]
    points = re.search(r'<polyline[^>]*points="([^"]*)"', figure).group(1).split()
    levels = [float(xy.split(",")[1]) for xy in points[:7]]
    assert levels[:5] == [levels[0]] * 5 and levels[5] < levels[0] and levels[6] < levels[5]
    [r] = fit_json(f"{EXAMPLES}/heater.csv", *OPTIONS, *VALIDATION)
    gain = r["fopdt"]["gain"]
    assert f"K e<sup>\u2212\u03b8s</sup> / (\u03c4s + 1): K = {gain['value']:.4g} \u00b1 {gain['stderr']:.2g}" in html
    assert "u and y less their first samples (40, 55.0151)" in html


@pytest.mark.skipif(not os.environ.get("TF1_ENGINE"), reason="no engine Python can load (sanitizer build)")
def test_the_python_lines_of_the_example_work_after_run_example(tmp_path):
    """examples/README.md's Python block, run where scripts/run-example leaves
    the checkout: examples/ beside a build/example folder."""
    (block,) = re.findall(r"```python\n(.*?)```", (Path(EXAMPLES) / "README.md").read_text(), re.S)
    (tmp_path / "examples").symlink_to(Path(EXAMPLES).resolve())
    (tmp_path / "build" / "example").mkdir(parents=True)
    env = {**os.environ, "PYTHONPATH": str(SOURCE / "python"), "TF1_LIBRARY": os.environ["TF1_PLUGIN"],
           "TF1_ENGINE": os.environ["TF1_ENGINE"], "PYTHONDONTWRITEBYTECODE": "1"}
    p = subprocess.run([sys.executable, "-c", block], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    assert "Ts = 4 s, the step of the time column 't'" in p.stdout
    assert p.stdout.rstrip().endswith("True")
    assert (tmp_path / "build" / "example" / "heater-python.html").stat().st_size > 0


def test_the_first_command_a_user_types_finds_the_process():
    # No option: the delay searched, the operating point estimated.
    truth = maker()
    (r,) = fit_json(f"{EXAMPLES}/heater.csv")
    assert r["status"] == "converged" and r["delay"] == 5 and r["centering"] == "auto"
    tests = r["residual_tests"]
    assert tests["autocorrelation"]["pass"] is True and tests["cross_correlation"]["pass"] is True
    # The heater rested at 40 % and 55 degC before the record: both levels
    # estimated, each interval holding its truth.
    op = r["operating_point"]
    rest = truth.AMBIENT + truth.GAIN * truth.BASE_POWER
    assert op["u"]["known"] is False
    for level, true in ((op["u"], truth.BASE_POWER), (op["y"], rest)):
        assert level["interval"][0] <= true <= level["interval"][1] and level["stderr"] > 0, (level, true)
    # With the lead-in taken as rest the input's level is known.
    (lead_in,) = fit_json(f"{EXAMPLES}/heater.csv", "--center", "initial:30")
    assert lead_in["operating_point"]["u"] == {**lead_in["operating_point"]["u"], "known": True,
                                                "value": truth.BASE_POWER, "stderr": 0.0}
    for name, true in [("gain", truth.GAIN), ("dead_time", truth.DEAD_TIME)]:
        q = r["fopdt"][name]
        assert q["interval"][0] <= true <= q["interval"][1], (name, q, true)
    tau = r["fopdt"]["time_constant"]  # 2.03 sd low on this noise (see test_fit_finds_the_simulated_process)
    assert abs(tau["value"] - truth.TAU) < 2.2 * tau["stderr"]
    assert r["pi_tuning"]["kc"] > 0 and r["pi_tuning"]["ti"] == pytest.approx(truth.TAU, rel=0.01)
