"""The stated standard deviations of what is read off the model against the
spread of the estimates over many seeded data sets from one continuous
process (zero-order hold, fractional dead time)."""
import math

import numpy as np
import pytest

import tf1

GAIN, TAU, THETA, TS = 2.0, 3.0, 2.4, 1.0


def zero_order_hold_coefficients():
    # The exact sampled model of K e^(-theta s)/(tau s + 1): D = 3, eps = 0.4 s.
    a = math.exp(-TS / TAU)
    c = math.exp(-(TS - 0.4) / TAU)
    return GAIN * (1 - c), GAIN * (c - a), -a


def test_python_passes_the_delay_and_the_closed_loop_time_constant():
    u = np.repeat(np.random.default_rng(1).choice([-1.0, 1.0], 100), 4)
    y = tf1.simulate(zero_order_hold_coefficients(), np.concatenate([np.zeros(3), u[:-3]]))
    r = tf1.fit(u, y + 1e-3 * np.sin(np.arange(400)), delay="auto:10", ts=TS, tau_c=1.5)
    assert r.report["delay"] == 3 and r.report["delay_max"] == 10
    assert r.report["pi_tuning"]["tau_c"] == 1.5
    assert r.report["fopdt"]["dead_time"]["value"] == pytest.approx(THETA, abs=0.01)
    with pytest.raises(ValueError, match="delay"):
        tf1.fit(u, y, delay="soon")


def test_stated_standard_deviations_match_the_spread_of_the_estimates():
    rng = np.random.default_rng(2024)
    u = np.repeat(rng.choice([-1.0, 1.0], 75), 4)
    clean = tf1.simulate(zero_order_hold_coefficients(), np.concatenate([np.zeros(3), u[:-3]]))
    keys = ("gain", "time_constant", "dead_time")
    estimates = {k: [] for k in keys + ("pole", "dc_gain")}
    stated = {k: [] for k in estimates}
    for seed in range(200):
        y = clean + 0.1 * np.random.default_rng(seed).standard_normal(len(u))
        r = tf1.fit(u, y, delay=3, ts=TS).report
        assert r["status"] == "converged" and r["fopdt"] is not None, r.get("fopdt_reason")
        for k in keys:
            estimates[k].append(r["fopdt"][k]["value"])
            stated[k].append(r["fopdt"][k]["stderr"])
        for k in ("pole", "dc_gain"):
            estimates[k].append(r["derived"][k]["value"])
            stated[k].append(r["derived"][k]["stderr"])
    for k in estimates:
        ratio = np.mean(stated[k]) / np.std(estimates[k], ddof=1)
        assert 0.8 < ratio < 1.2, f"{k}: stated / empirical standard deviation {ratio:.3f}"
    for k, true in zip(keys, (GAIN, TAU, THETA)):
        # The estimates centre on the process (their mean within 4 standard errors).
        assert abs(np.mean(estimates[k]) - true) < 4 * np.std(estimates[k]) / math.sqrt(200), k


def test_python_chooses_the_pi_rule_and_gets_every_rules_responses():
    u = np.repeat(np.random.default_rng(2).choice([-1.0, 1.0], 100), 4)
    y = tf1.simulate(zero_order_hold_coefficients(), np.concatenate([np.zeros(3), u[:-3]]))
    r = tf1.fit(u, y + 1e-3 * np.sin(np.arange(400)), delay=3, ts=TS, pi_rule="lambda", imc_lambda=4.0)
    assert r.report["pi_tuning"]["rule"] == "lambda" and r.report["pi_tuning"]["tau_c"] == 4.0
    assert [x["rule"] for x in r.report["pi_rules"]] == ["SIMC", "lambda", "AMIGO"]
    assert r.report["pi_rules"][1]["chosen"] and r.report["pi_rules"][1]["setpoint_response"]["y"][-1] == pytest.approx(1, abs=1e-3)
    assert len(r.report["bode"]["frequency"]) == 160
    with pytest.raises(ValueError, match="pi_rule"):
        tf1.fit(u, y, ts=TS, pi_rule="ziegler")
