"""tf1 export: the fitted model and its PI settings as scipy.signal and Octave
code that reproduce the fit's own step response, with the file's names and
units, and a withheld PI exported as withheld."""
import json
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest
from scipy import signal

from conftest import EXAMPLES, fit_json, run

HEATER = os.path.join(EXAMPLES, "heater.csv")
HEATER_OPTIONS = ["--delay", "auto", "--center", "initial:30", "--ts", 4]
STOPPED = ["--ts", 4, "--center", "initial:30", "--delay", 5, "--init", "0.05,0,-0.5", "--max-iter", 2]


def octave():
    exe = shutil.which("octave")
    if exe is None:
        if os.environ.get("CI") == "true":
            pytest.fail("octave is not installed (scripts/install-deps installs octave and octave-control)")
        pytest.skip("octave is not installed")
    return exe


def export_json(*args, check=0):
    return json.loads(run("export", "--json", *args, check=check).stdout)


def named_file(tmp_path, simulate, params, header):
    """A simulated record under a header with names and units, semicolon-separated with decimal commas."""
    raw = simulate(params, n=300, noise=0.01, seed=3).read_text().splitlines()
    rows = [line.split(",") for line in raw if re.match(r"^-?[0-9]", line)]
    path = tmp_path / "named.csv"
    path.write_text("\n".join([header] + [";".join(c.replace(".", ",") for c in row) for row in rows]) + "\n",
                    encoding="utf-8")
    return path


# (what, the file, its options): three- and two-parameter forms, with and without a delay.
def cases(tmp_path, simulate):
    return {
        "heater, delay 5": (HEATER, HEATER_OPTIONS),
        "two-parameter, no delay": (simulate([0.3, -0.9], n=300, noise=0.01, seed=2), ["--form", 2, "--ts", 0.5]),
        "named, units, delay 2": (named_file(tmp_path, simulate, [0.2, 0.1, -0.85], "Heizleistung [%];Temperatur [°C]"),
                                  ["--delay", 2, "--ts", 2]),
    }


CASES = ["heater, delay 5", "two-parameter, no delay", "named, units, delay 2"]


def octave_step(code, n, ts):
    script = code + f"[y, t] = step(G, {n - 1} * {ts!r});\nprintf('%.17g\\n', y);\n"
    p = subprocess.run([octave(), "--no-gui", "--quiet", "--no-window-system", "--eval", script],
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    return np.array([float(v) for v in p.stdout.split()])


@pytest.mark.parametrize("case", CASES)
def test_scipy_and_octave_code_reproduce_the_fit_step_response(tmp_path, simulate, case):
    path, options = cases(tmp_path, simulate)[case]
    e = export_json(path, *options)
    engine = np.array(e["step_response"])
    assert engine[: e["delay"]].tolist() == [0.0] * e["delay"] and engine[e["delay"]] != 0
    size = np.max(np.abs(engine))
    names = {}
    exec(e["scipy"], names)
    assert names["G"].dt == e["ts"]
    _, (y,) = signal.dstep(names["G"], n=len(engine))
    assert np.max(np.abs(y[:, 0] - engine)) <= 1e-12 * size
    o = octave_step(e["octave"], len(engine), e["ts"])
    assert len(o) == len(engine)
    assert np.max(np.abs(o - engine)) <= 1e-12 * size


@pytest.mark.parametrize("case", CASES)
def test_export_is_the_fit_export_field_with_its_numbers_exact(tmp_path, simulate, case):
    path, options = cases(tmp_path, simulate)[case]
    e = export_json(path, *options)
    (r,) = fit_json(path, *options)
    assert r["export"] == e
    p = r["params"]
    assert e["numerator"] == [p["b0"], p.get("b1", 0.0)]
    assert e["denominator"] == [1.0, p["a1"]] + [0.0] * r["delay"]
    # The code carries each number to its last bit: the literals read back as the fit's doubles.
    names = {}
    exec(e["scipy"], names)
    assert list(names["G"].num) == e["numerator"] or np.array_equal(names["G"].num, e["numerator"])
    numbers = [float(v) for v in re.findall(r"tf\(\[([^\]]*)\]", e["octave"])[0].split(",")]
    assert numbers == e["numerator"]
    if r["pi_tuning"] is not None:
        pi, settings = e["pi"], r["pi_tuning"]
        assert pi["ideal"]["kc"] == settings["kc"] and pi["ideal"]["ti"] == settings["ti"]
        assert pi["parallel"]["kp"] == settings["kc"] and pi["parallel"]["ki"] == settings["kc"] / settings["ti"]
        assert pi["ts"] == settings["ts"]


def equation_terms(text):
    """The (coefficient, signal) terms of "y[k] = 0.5 u[k-1] - 0.25 y[k-1]", each written with 17 digits."""
    terms = re.findall(r"([-+]?) ?([0-9.e+-]+) ([uye]\[k(?:-[0-9]+)?\])", text.split("=", 1)[-1])
    assert all(len(n.replace(".", "").replace("-", "").split("e")[0].lstrip("0")) <= 17 for _, n, _ in terms)
    return [((-1 if sign == "-" else 1) * float(n), signal) for sign, n, signal in terms]


def test_difference_equations_compute_the_model_and_the_pi():
    e = export_json(HEATER, *HEATER_OPTIONS)
    b0, b1 = e["numerator"]
    a1 = e["denominator"][1]
    assert equation_terms(e["difference_equation"]) == [(b0, "u[k-5]"), (b1, "u[k-6]"), (-a1, "y[k-1]")]
    pi = e["pi"]
    kc, ti, ts = pi["ideal"]["kc"], pi["ideal"]["ti"], pi["ts"]
    assert pi["numerator"] == [kc * (1 + ts / ti), -kc] and pi["denominator"] == [1.0, -1.0]
    assert pi["difference_equation"].startswith("u[k] = u[k-1] + ") and pi["difference_equation"].endswith(",  e = setpoint - y")
    assert equation_terms(pi["difference_equation"][len("u[k] = u[k-1]"):].split(",")[0]) == [(kc * (1 + ts / ti), "e[k]"), (-kc, "e[k-1]")]
    # The PI's code is the same controller: C(z) = Kc ((1 + Ts/Ti) z - 1) / (z - 1).
    names = {}
    exec(e["scipy"], names)
    assert names["C"].dt == ts and np.array_equal(names["C"].num, pi["numerator"])


def test_names_and_units_of_the_file_in_every_reading(tmp_path, simulate):
    path = named_file(tmp_path, simulate, [0.2, 0.1, -0.85], "Heizleistung [%];Temperatur [°C]")
    e = export_json(path, "--delay", 2, "--ts", 2)
    assert e["input"] == {"name": "Heizleistung", "unit": "%"}
    assert e["output"] == {"name": "Temperatur", "unit": "°C"}
    assert e["gain_unit"] == "°C/%"
    assert e["pi"]["ideal"]["kc_unit"] == "%/°C" and e["pi"]["ideal"]["ti_unit"] == "s"
    assert e["pi"]["parallel"] == {**e["pi"]["parallel"], "kp_unit": "%/°C", "ki_unit": "(%/°C)/s"}
    for code in (e["scipy"], e["octave"]):
        assert "u = 'Heizleistung' [%]" in code and "y = 'Temperatur' [°C]" in code and "°C/%" in code
        assert "%/°C" in code
    text = run("export", path, "--delay", 2, "--ts", 2, check=0).stdout
    assert "Kc = " in text and "%/°C" in text and "(%/°C)/s" in text and "'Temperatur' [°C]" in text


def test_a_withheld_pi_is_exported_as_withheld_with_its_reason_not_as_numbers():
    e = export_json(HEATER, *STOPPED, check=1)
    (r,) = fit_json(HEATER, *STOPPED, check=1)
    assert r["withheld"] is True
    assert e["pi"] == {"withheld": True, "reason": "withheld: " + r["withheld_reason"]}
    for code in (e["scipy"], e["octave"]):
        assert "no PI settings: withheld: " + r["withheld_reason"] in code
        assert "C = " not in code
    text = run("export", HEATER, *STOPPED, check=1).stdout
    assert "PI: none, withheld: " + r["withheld_reason"] in text and "Kc" not in text


# The model of a withheld fit is still exported (the numbers as fitted), but
# marked as withheld with the reason in the text, the JSON and both codes.
def test_a_withheld_model_is_marked_wherever_it_goes(tmp_path):
    constant = tmp_path / "constant.csv"
    constant.write_text("u,y\n" + "".join(f"{(k // 20) % 2},1\n" for k in range(200)))
    for data, options in ((HEATER, STOPPED), (str(constant), ())):
        (r,) = fit_json(data, *options, check=1)
        e = export_json(data, *options, check=1)
        assert r["withheld"] is True and e["withheld"] is True and e["withheld_reason"] == r["withheld_reason"]
        for code, mark in ((e["scipy"], "#"), (e["octave"], "%")):
            assert mark + " WITHHELD, not to be believed: " + r["withheld_reason"] in code
        text = run("export", data, *options, check=1).stdout
        assert "(WITHHELD, not to be believed: " + r["withheld_reason"] + ")" in text.splitlines()[0]
    e = export_json(HEATER)
    assert e["withheld"] is False and e["withheld_reason"] is None and "WITHHELD" not in e["scipy"] + e["octave"]


def test_without_a_sample_time_the_model_is_in_samples_and_there_is_no_pi(simulate):
    e = export_json(simulate([0.3, 0.1, -0.8], n=300, noise=0.01))
    assert e["ts"] is None and e["pi"]["withheld"] is False and "sample time" in e["pi"]["reason"]
    assert "dt=1)" in e["scipy"] and "1 sample" in e["scipy"]


def test_the_export_example_runs():
    p = subprocess.run([sys.executable, os.path.join(EXAMPLES, "export_step.py"), os.environ["TF1_TOOL"]],
                       capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stdout + p.stderr
    assert "scipy.signal" in p.stdout and ("Octave" in p.stdout or shutil.which("octave") is None)
