"""The integrating reading end to end: the shipped tank-level example and the
pure integrator of `tf1 simulate`, in the JSON and the text alike."""
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import EXAMPLES, fit_json, run

SOURCE = Path(__file__).resolve().parents[2]
MAKER = SOURCE / "bench" / "integrating.py"
TANK = Path(EXAMPLES) / "tank-level.csv"
# The example: K_i = 0.02 per s, theta = 3.4 s, Ts = 1 s (integrating.py record 7 --n 400).
TANK_TRUTH = {"slope": 0.02, "dead_time": 3.4}


def test_the_example_is_what_its_script_makes(tmp_path):
    out = subprocess.run([sys.executable, MAKER, "record", "7", "--n", "400"], check=True, capture_output=True, timeout=120)
    assert out.stdout == TANK.read_bytes()


@pytest.mark.parametrize("options, why", [
    (["--integrating", "--delay", "auto"], "--integrating"),
    (["--integrating", "--delay", "4"], "--integrating"),
    (["--integrating", "--delay", "4", "--form", "2"], "--integrating"),
])
def test_tank_level_reads_as_an_integrator(options, why):
    (j,) = fit_json(TANK, *options)
    i = j["integrating"]
    assert i["why"] == why
    for name, truth in TANK_TRUTH.items():
        if name == "dead_time" and "--form" in options:
            assert i[name]["fixed_by_delay"] and i[name]["value"] == 3.0  # (D - 1) Ts
            continue
        assert i[name]["interval"][0] <= truth <= i[name]["interval"][1], (name, i[name])
        assert i[name]["robust_stderr"] > 0
    # No time constant, no lag equivalent: withheld with the reason.
    assert i["time_constant"] is None and "no time constant" in i["time_constant_reason"]
    assert j["fopdt"] is None and "integrating" in j["fopdt_reason"]
    p = j["pi_tuning"]
    assert p["rule"] == "SIMC integrating"
    s = p["tau_c"] + p["effective_dead_time"]
    assert p["kc"] == pytest.approx(1 / (i["slope"]["value"] * s), rel=1e-12)
    assert p["ti"] == pytest.approx(4 * s, rel=1e-12)
    assert j["pi_check"]["pass"] and j["pi_check"]["stable"]
    assert j["pi_tuning_stderr"]["kc"] > 0


def test_a_lag_is_not_read_as_an_integrator_unless_asked(simulate):
    data = simulate([0.05, 0.1, -0.9], n=400, noise=0.01)
    (lag,) = fit_json(data, "--ts", "1", "--center", "none", "--delay", "1")
    assert "integrating" not in lag and lag["fopdt"] is not None and lag["pi_tuning"]["rule"] == "SIMC"
    (asked,) = fit_json(data, "--ts", "1", "--center", "none", "--delay", "1", "--integrating")
    assert asked["fopdt"] is None and asked["integrating"]["slope"]["value"] == pytest.approx(asked["params"]["b0"] + asked["params"]["b1"], rel=1e-12)


def test_the_pure_integrator_of_simulate_reads_as_one_by_its_pole(simulate):
    # b1 = 0.01, a1 = -1: y ramps 0.01 a sample per unit of u, one sample late.
    data = simulate([0.0, 0.01, -1.0], n=400, noise=0.01, seed=3)
    (j,) = fit_json(data, "--ts", "1", "--center", "none", "--delay", "0")
    assert j["integrating"]["why"] == "the pole's 95% interval holds 1"
    assert j["integrating"]["slope"]["interval"][0] <= 0.01 <= j["integrating"]["slope"]["interval"][1]
    assert j["derived"]["time_constant"]["value"] is None
    text = run("fit", data, "--ts", "1", "--center", "none", "--delay", "0", check=0).stdout
    assert "Integrating process K_i exp(-theta s) / s" in text
    assert "SIMC rule for integrating processes" in text
    assert "time constant tau: none" in text


def test_the_page_shows_the_integrating_table_and_rule(tmp_path):
    page = tmp_path / "tank.html"
    run("fit", TANK, "--integrating", "--delay", "auto", "--report", page, check=0)
    html = page.read_text()
    assert '<table id="tab-integrating">' in html and "slope K\u1d62" in html
    assert 'id="integrating-tau"' in html
    assert "SIMC for integrating processes" in html


def integrator_record(tmp_path, seed, kind):
    out = subprocess.run([sys.executable, MAKER, "record", str(seed), kind], check=True, capture_output=True, timeout=120)
    path = tmp_path / f"{kind}-{seed}.csv"
    path.write_bytes(out.stdout)
    return path


# Step records of K_i = 0.02, theta = 3.4 s whose fitted pole lands above 1
# within its noise (seeds 4, 5, 7, 10) or below it, its interval short of 1
# by less than 1/(10 n) (seed 1): each is the integrator it is, by default.
@pytest.mark.parametrize("seed, why", [
    (1, "comes within"), (4, "holds 1"), (5, "holds 1"), (7, "holds 1"), (10, "holds 1"),
])
def test_a_step_on_an_integrator_reads_as_one_by_default(tmp_path, seed, why):
    (j,) = fit_json(integrator_record(tmp_path, seed, "step"))
    assert j["status"] == "converged" and not j["withheld"], j["message"]
    i = j["integrating"]
    assert why in i["why"]
    for name, truth in TANK_TRUTH.items():
        assert i[name]["interval"][0] <= truth <= i[name]["interval"][1], (name, i[name])
    assert i["dead_time"]["interval"][0] >= 0
    assert j["pi_tuning"]["rule"] == "SIMC integrating" and j["pi_check"]["stable"]


# A pole read as an integrator's is called so where the pole is shown, also
# when it lands above 1 within its noise (seed 4), never "not stable".
def test_an_integrators_pole_is_called_integrating_in_the_text_and_the_page(tmp_path):
    data = integrator_record(tmp_path, 4, "step")
    (j,) = fit_json(data)
    assert j["derived"]["pole"]["value"] > 1 and "integrating" in j
    page = tmp_path / "page.html"
    text = run("fit", data, "--report", page, check=0).stdout
    [pole] = [line for line in text.splitlines() if line.startswith("  pole ")]
    assert pole.endswith("(integrating)"), pole
    html = page.read_text()
    assert ": <b>integrating</b>" in html and "not stable" not in html


@pytest.mark.parametrize("options", [[], ["--integrating"]])
def test_an_integrators_delay_is_one_whose_model_is_an_integrator(tmp_path, options):
    # Seed 20's lowest RSS is at delay 11, whose b0 and b1 of opposite signs
    # fit the noise just after the step; its pole at 1 (or the user's word),
    # the fit keeps the best delay whose b0 and b1 share the slope's sign.
    (j,) = fit_json(integrator_record(tmp_path, 20, "step"), *options)
    assert j["delay"] == 5 and "kept over 11" in j["delay_choice"] and "for an integrator" in j["delay_choice"]
    assert j["delay_plausible"] == [5]
    i = j["integrating"]
    assert i["slope"]["interval"][0] <= 0.02 <= i["slope"]["interval"][1]
    assert i["dead_time"]["interval"][0] <= 3.4 <= i["dead_time"]["interval"][1]


@pytest.mark.parametrize("options", [[], ["--integrating"]])
def test_a_loose_dead_time_is_read_but_not_tuned_on(tmp_path, options):
    # Seed 93: every delay near the truth has a coefficient against the
    # slope; the chosen one's b0 is beyond its noise.  An integrator all the
    # same, the fit reads it so (b0 as 0) and says why it gives no PI.
    (j,) = fit_json(integrator_record(tmp_path, 93, "step"), *options)
    i = j["integrating"]
    assert "beyond its 95% interval" in j["integrating_note"]
    assert i["dead_time"]["interval"][0] <= 3.4 <= i["dead_time"]["interval"][1]
    assert j["pi_tuning"] is None and "--delay" in j["pi_tuning_reason"]
