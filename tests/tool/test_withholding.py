"""What may be believed is decided once, in the result: a fit that stopped
before a minimum keeps its estimate, but its intervals, its equivalent and
its PI settings are withheld with the reason alike in the text, the JSON
and the page, and the exit status says so."""
import os
import re

import pytest

from conftest import EXAMPLES, fit_json, run

HEATER = os.path.join(EXAMPLES, "heater.csv")
STOPPED = ["--ts", 4, "--center", "initial:30", "--delay", 5, "--init", "0.05,0,-0.5", "--max-iter", 2]


def test_a_stopped_fit_gives_no_unmarked_interval_or_pi_setting(tmp_path):
    [r] = fit_json(HEATER, *STOPPED, check=1)
    assert r["status"] == "max_iterations" and r["withheld"] is True
    reason = r["withheld_reason"]
    assert reason.startswith("the fit did not converge (max_iterations")
    for name in ("fopdt", "pi_tuning"):
        assert r[name] is None and r[name + "_reason"] == "withheld: " + reason
    assert "pi_check" not in r

    text = run("fit", HEATER, *STOPPED, check=1).stdout
    # Every interval the text prints is marked on its line.
    intervals = [line for line in text.splitlines() if re.search(r"\[[^]]*, [^]]*\]", line)]
    assert intervals and all(line.endswith("WITHHELD") or line.endswith("WITHHELD ") for line in intervals), intervals
    assert "WITHHELD: " + reason in text
    assert "  none: withheld, " + reason in text and "Kc    " not in text
    assert "believe neither: withheld" in text

    page = tmp_path / "report.html"
    run("fit", HEATER, *STOPPED, "--report", page, check=1)
    tab_pi = page.read_text(encoding="utf-8").partition('<table id="tab-pi"')[2].partition("</table>")[0]
    assert "withheld" in tab_pi and "<del>" in tab_pi


def test_a_converged_fit_withholds_nothing():
    [r] = fit_json(HEATER, "--ts", 4, "--center", "initial:30", "--delay", 5)
    assert r["status"] == "converged" and r["withheld"] is False and "withheld_reason" not in r
    assert r["fopdt"] is not None and r["pi_tuning"] is not None
    assert "WITHHELD" not in run("fit", HEATER, "--ts", 4, "--center", "initial:30", "--delay", 5, check=0).stdout


def test_an_unstable_best_fit_is_reported_as_unstable_beside_the_reflected_one(simulate):
    # a1 = -1.05: the default start reflects the pole inside the unit circle,
    # where the fit finds only a poor stable minimum; the fit that keeps the
    # start's pole (--unstable allow) has a far lower RSS.
    path = simulate((0.5, 0.25, -1.05), n=1000, noise=0.5, seed=1)
    raw = ("--center", "none", "--delay", 0)  # the simulated model from rest
    [r] = fit_json(path, *raw, check=1)
    assert r["status"] == "unstable" and r["withheld"] is True and "unstable" in r["withheld_reason"]
    alt = r["unstable_alternative"]
    assert alt["pole"] == pytest.approx(1.05, rel=1e-6) and alt["rss_ratio"] < 1e-6
    assert alt["rss"] == pytest.approx(alt["rss_ratio"] * r["rss"])
    text = run("fit", path, *raw, check=1).stdout
    assert "the fit with the start's unstable pole kept (--unstable allow)" in text
    # 1.05^1000: the record is the growing mode alone, which leaves b0, b1 undetermined.
    [allowed] = fit_json(path, "--unstable", "allow", *raw, check=None)
    assert allowed["params"]["a1"] == pytest.approx(-1.05, rel=1e-6) and allowed["status"] != "unstable"
    assert "unstable_alternative" not in allowed


def test_an_unstable_estimate_is_not_converged_without_unstable_allow(simulate):
    path = simulate((0.5, 0.25, -1.05), n=400, noise=0.01, seed=3)
    [r] = fit_json(path, check=1)
    assert r["status"] == "unstable" and r["stable"] is False and r["withheld"] is True
    assert "outside the unit circle (--unstable allow to accept it)" in r["message"]
