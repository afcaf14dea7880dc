"""Every PI rule with its check, the tuned loops' responses with their bands
and the model's Bode plot: one result, in the JSON, the text and the page."""
import os

import pytest

from conftest import EXAMPLES, fit_json, run

HEATER = os.path.join(EXAMPLES, "heater.csv")
FIT = ["--ts", 4, "--center", "initial:30", "--delay", 5]
RULES = ["SIMC", "lambda", "AMIGO"]


def test_every_rule_with_its_check_and_responses():
    [r] = fit_json(HEATER, *FIT)
    assert [x["rule"] for x in r["pi_rules"]] == RULES
    assert [x["chosen"] for x in r["pi_rules"]] == [True, False, False]
    assert r["pi_rules"][0]["settings"] == {k: v for k, v in r["pi_tuning"].items() if k != "rule"}
    assert r["tuning_band"]["draws"] == 200
    for rule in r["pi_rules"]:
        s, check = rule["settings"], rule["check"]
        assert s is not None and check["pass"] and check["ms"] <= 2, rule["rule"]
        assert check["gain_margin"] > 1 and check["phase_margin_deg"] > 0
        assert 0 <= rule["stable_draws"] <= 200
        for kind, settle in (("setpoint_response", 1.0), ("load_response", 0.0)):
            resp = rule[kind]
            n = len(resp["time"])
            assert n > 50 and all(len(resp[k]) == n for k in ("y", "lower", "upper", "u"))
            assert all(lo <= y <= hi for lo, y, hi in zip(resp["lower"], resp["y"], resp["upper"]))
            assert resp["y"][-1] == pytest.approx(settle, abs=0.02), (rule["rule"], kind)
            assert resp["time"][1] - resp["time"][0] >= 4  # at Ts or coarser
        # Before the dead time (5 samples), the output has not moved.
        assert rule["setpoint_response"]["y"][0] == 0
    b = r["bode"]
    assert len(b["frequency"]) == 160 and b["frequency"][-1] == pytest.approx(3.141592653589793 / 4)
    assert all(lo <= m <= hi for lo, m, hi in zip(b["magnitude_lower"], b["magnitude"], b["magnitude_upper"]))
    assert b["magnitude"][0] == pytest.approx(r["fopdt"]["gain"]["value"], rel=0.01)


def test_the_rule_to_act_on_and_its_time_constant_are_chosen():
    [simc] = fit_json(HEATER, *FIT)
    [lam] = fit_json(HEATER, *FIT, "--pi-rule", "lambda", "--imc-lambda", 300)
    [amigo] = fit_json(HEATER, *FIT, "--pi-rule", "amigo")
    assert lam["pi_tuning"]["rule"] == "lambda" and lam["pi_tuning"]["tau_c"] == 300
    assert lam["pi_tuning"]["tau_c_how"] == "--imc-lambda"
    assert [x["chosen"] for x in lam["pi_rules"]] == [False, True, False]
    assert lam["pi_tuning"]["ti"] == pytest.approx(simc["fopdt"]["time_constant"]["value"])
    assert lam["pi_tuning_stderr"]["kc"] > 0
    assert amigo["pi_tuning"]["rule"] == "AMIGO" and amigo["pi_tuning"]["tau_c"] is None
    # The other rules are the same whichever is chosen.
    assert simc["pi_rules"][2]["settings"] == amigo["pi_rules"][2]["settings"]
    assert simc["pi_rules"][0]["setpoint_response"] == amigo["pi_rules"][0]["setpoint_response"]
    assert simc["pi_rules"][0]["check"] == lam["pi_rules"][0]["check"]
    text = run("fit", HEATER, *FIT, "--pi-rule", "lambda", check=0).stdout
    assert "lambda (IMC) rule" in text and "lambda (to act on)" in text


def test_a_lambda_that_fails_its_check_is_withheld_with_the_reason():
    [r] = fit_json(HEATER, *FIT, "--pi-rule", "lambda", "--imc-lambda", 0.001, check=None)
    lam = r["pi_rules"][1]
    assert lam["settings"] is None and "fails its check" in lam["reason"] and "--imc-lambda" in lam["reason"]
    assert lam["check"]["pass"] is False and "rejected" in lam and "setpoint_response" not in lam
    assert r["pi_tuning"] is None and r["pi_tuning_reason"] == lam["reason"]
    assert r["pi_rules"][0]["settings"] is not None  # SIMC still shown


# The advice points the way a passing setting lies: a time constant far too
# long leaves the loop's integrator root at 1, and a larger one only worse.
@pytest.mark.parametrize("lam, advice", [(0.001, "choose a larger --imc-lambda"),
                                         (1e308, "choose a smaller --imc-lambda")])
def test_a_failing_lambda_is_advised_towards_a_passing_one(lam, advice):
    [r] = fit_json(HEATER, *FIT, "--pi-rule", "lambda", "--imc-lambda", lam, check=None)
    reason = r["pi_rules"][1]["reason"]
    assert reason.endswith(advice), reason


def test_the_options_need_a_sample_time_and_a_known_rule(simulate):
    p = run("fit", simulate((0.2, 0.1, -0.8)), "--imc-lambda", 10, check=2)
    assert "--imc-lambda needs --ts" in p.stderr
    p = run("fit", HEATER, "--ts", 4, "--pi-rule", "zn", check=2)
    assert "--pi-rule" in p.stderr


def test_the_page_shows_every_rule_its_margins_and_pictures(tmp_path):
    page = tmp_path / "report.html"
    run("fit", HEATER, *FIT, "--report", page, check=0)
    html = page.read_text(encoding="utf-8")
    table = html.partition('<table id="tab-pi-rules"')[2].partition("</table>")[0]
    assert table.count("<tr>") == 4 and "gain margin" in table and "phase margin" in table and "Ms" in table
    for rule in RULES:
        assert rule in table
    for figure in ("fig-setpoint-response", "fig-load-response", "fig-bode"):
        assert f'id="{figure}"' in html
    text = run("fit", HEATER, *FIT, check=0).stdout
    assert "PI rules, each checked" in text and all(f"  {rule}" in text for rule in RULES)


def test_a_withheld_fit_withholds_every_rule_and_the_bode_plot():
    stopped = ["--ts", 4, "--center", "initial:30", "--delay", 5, "--init", "0.05,0,-0.5", "--max-iter", 2]
    [r] = fit_json(HEATER, *stopped, check=1)
    assert all(x["settings"] is None and x["reason"].startswith("withheld: ") for x in r["pi_rules"])
    assert r["bode"] is None and r["bode_reason"].startswith("withheld: ")


def test_the_examples_rule_table_is_what_the_command_prints():
    readme = open(os.path.join(EXAMPLES, "README.md"), encoding="utf-8").read()
    command = next(line.strip() for line in readme.splitlines() if "--pi-rule lambda --imc-lambda 60" in line)
    args = command.split()[2:]  # after "build/default/bin/tf1 fit"
    args[0] = HEATER
    table = [line[4:] for line in readme.split(command)[1].splitlines() if line.startswith("      ")][:4]
    text = run("fit", *args, check=0).stdout
    for line in table:
        assert line in text, line


# An integrating process is tuned by the integrating rule alone: a rule or a
# lambda asked for is said not to be taken, never dropped without a word.
@pytest.mark.parametrize("options", [["--pi-rule", "lambda"], ["--pi-rule", "amigo"], ["--imc-lambda", 5]])
def test_a_rule_not_taken_for_an_integrating_process_is_said_so(options):
    tank = os.path.join(EXAMPLES, "tank-level.csv")
    [r] = fit_json(tank, "--integrating", *options)
    assert any("integrating" in c and "not taken" in c for c in r["caveats"]), r["caveats"]
    text = run("fit", tank, "--integrating", *options, check=0).stdout
    assert "not taken" in text
