"""The first-order-plus-dead-time equivalent and its PI settings, end to end,
on data from a continuous process sampled through a zero-order hold."""
import math
import os

import numpy as np
import pytest

from conftest import EXAMPLES, fit_json, run


def zero_order_hold_response(u, gain, tau, theta, ts):
    """Samples x(k Ts) of tau x' = -x + K u(t - theta), u held over each sample
    interval and 0 before the record: the exact solution, integrated segment
    by segment between the instants where the delayed input changes."""
    x = np.zeros(len(u))
    for k in range(1, len(u)):
        t0, t1 = (k - 1) * ts, k * ts
        cuts = [t0] + [theta + j * ts for j in range(len(u)) if t0 < theta + j * ts < t1] + [t1]
        total = math.exp(-ts / tau) * x[k - 1]
        for s, e in zip(cuts[:-1], cuts[1:]):
            j = math.floor(((s + e) / 2 - theta) / ts)
            v = u[j] if 0 <= j < len(u) else 0.0
            total += gain * v * (math.exp(-(t1 - e) / tau) - math.exp(-(t1 - s) / tau))
        x[k] = total
    return x


def write_csv(path, u, y):
    path.write_text("u,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(u, y)))
    return path


def process_data(path, seed, levels, hold, gain, tau, theta, ts, noise):
    """A random +-1 input held for `hold` samples per level, the process's
    sampled response plus white noise, written to `path`."""
    rng = np.random.default_rng(seed)
    u = np.repeat(rng.choice([-1.0, 1.0], levels), hold)
    y = zero_order_hold_response(u, gain, tau, theta, ts) + noise * rng.standard_normal(len(u))
    return write_csv(path, u, y)


def test_the_zero_order_hold_reference_is_a_first_order_lag():
    # A unit step with no dead time settles at K with 63% reached after tau.
    y = zero_order_hold_response(np.ones(400), 2.0, 3.0, 0.0, 0.1)
    assert y[30] == pytest.approx(2 * (1 - math.exp(-1)), rel=1e-12)
    assert y[-1] == pytest.approx(2.0, rel=1e-5)


@pytest.mark.parametrize("gain,tau,theta,ts", [
    (2.0, 3.0, 2.4, 1.0),
    (-0.5, 8.0, 0.3, 0.5),
    (1.2, 1.5, 6.85, 1.0),
    (4.0, 20.0, 3.0, 2.0),
])
def test_fractional_dead_time_is_recovered(tmp_path, gain, tau, theta, ts):
    path = process_data(tmp_path / "zoh.csv", 11, 150, 4, gain, tau, theta, ts, 0.02 * abs(gain))
    [r] = fit_json(path, "--delay", "auto", "--ts", ts)
    assert r["delay"] == math.floor(theta / ts) + 1
    f = r["fopdt"]
    for key, true in (("gain", gain), ("time_constant", tau), ("dead_time", theta)):
        q = f[key]
        assert abs(q["value"] - true) < 3 * q["stderr"], key
        lo, hi = q["interval"]
        assert lo < q["value"] < hi
    t = (r["params"]["b0"] + r["params"]["b1"]) / (1 + r["params"]["a1"])
    assert f["gain"]["value"] == pytest.approx(t)
    assert r["derived"]["time_constant"]["value"] == pytest.approx(f["time_constant"]["value"])
    assert r["derived"]["time_constant"]["stderr"] == pytest.approx(f["time_constant"]["stderr"])


def test_intervals_use_the_t_quantile_of_the_parameters(tmp_path):
    path = process_data(tmp_path / "short.csv", 4, 40, 3, 2.0, 3.0, 1.4, 1.0, 0.05)
    [r] = fit_json(path, "--delay", 2, "--ts", 1)
    # The parameters' interval half-width over their sd is the t quantile
    # (115 dof: 120 samples less the 3 parameters and the operating point's 2 levels).
    text = run("fit", path, "--delay", 2, "--ts", 1, check=0).stdout
    b0_line = next(l for l in text.splitlines() if l.strip().startswith("b0 "))
    lo = float(b0_line.split("[")[1].split(",")[0])
    t = (r["params"]["b0"] - lo) / r["stderr"]["b0"]
    for q in r["fopdt"].values():
        assert (q["interval"][1] - q["value"]) / q["stderr"] == pytest.approx(t, rel=1e-4)
    assert t == pytest.approx(1.98081, rel=1e-4)


def recursion(params, n, seed, delay=0):
    b0, b1, a1 = params
    rng = np.random.default_rng(seed)
    u = rng.choice([-1.0, 1.0], n)
    x = np.concatenate([np.zeros(delay), u])[:n]
    y = np.zeros(n)
    for k in range(n):
        y[k] = b0 * x[k] + (b1 * x[k - 1] - a1 * y[k - 1] if k else 0.0)
    return u, y


@pytest.mark.parametrize("params,delay,words", [
    ((0.5, 0.1, -1.02), 2, "not stable"),
    ((0.5, 0.1, 0.5), 2, "oscillates"),
    ((0.5, -0.1, -0.8), 2, "outside [a, 1]"),
    ((-0.1, 0.5, -0.8), 2, "outside [a, 1]"),
    ((0.3, 0.1, -0.8), 0, "sampling alignment"),
])
def test_no_equivalent_says_which_condition_fails(tmp_path, params, delay, words):
    u, y = recursion(params, 200, 3, delay)
    path = write_csv(tmp_path / "m.csv", u, y)
    # --unstable allow: an unstable estimate is otherwise withheld as such before any equivalent is read.
    start = ("--init", ",".join(map(repr, params)), "--unstable", "allow")
    [r] = fit_json(path, "--delay", delay, "--ts", 1, *start)
    assert r["params"]["a1"] == pytest.approx(params[2], abs=1e-9)
    assert r["fopdt"] is None and words in r["fopdt_reason"]
    assert r["pi_tuning"] is None and r["pi_tuning_reason"]
    text = run("fit", path, "--delay", delay, "--ts", 1, *start, check=0).stdout
    assert words in text and "dead time theta" not in text
    assert r["derived"]["pole"]["value"] == pytest.approx(-params[2], abs=1e-9)
    assert r["derived"]["pole"]["stderr"] is not None


def test_fields_without_a_sample_time(tmp_path):
    u, y = recursion((0.5, 0.25, -0.8), 300, 1, 2)
    [r] = fit_json(write_csv(tmp_path / "m.csv", u, y + 1e-3 * np.sin(np.arange(300))), "--delay", 2)
    assert set(r["derived"]) == {"pole", "dc_gain"}
    assert {"fopdt", "fopdt_reason", "pi_tuning", "pi_tuning_reason"}.isdisjoint(r)
    assert r["derived"]["dc_gain"]["value"] == r["dc_gain"]
    assert r["derived"]["pole"]["stderr"] == pytest.approx(r["stderr"]["a1"])


def test_pi_settings_follow_the_equivalent(tmp_path):
    path = process_data(tmp_path / "p.csv", 9, 100, 5, 2.0, 10.0, 3.0, 1.0, 0.01)
    [tight] = fit_json(path, "--delay", "auto", "--ts", 1)
    [given] = fit_json(path, "--delay", "auto", "--ts", 1, "--tau-c", 7)
    K, tau, theta = (tight["fopdt"][k]["value"] for k in ("gain", "time_constant", "dead_time"))
    # The controller runs at Ts = 1: the effective dead time is theta + Ts/2.
    te = theta + 0.5
    settings = lambda p: {k: p[k] for k in ("rule", "tau_c", "kc", "ti", "ts", "effective_dead_time")}
    assert settings(tight["pi_tuning"]) == pytest.approx({"rule": "SIMC", "tau_c": te, "kc": tau / (K * 2 * te),
                                                          "ti": min(tau, 8 * te), "ts": 1, "effective_dead_time": te})
    assert settings(given["pi_tuning"]) == pytest.approx({"rule": "SIMC", "tau_c": 7, "kc": tau / (K * (7 + te)),
                                                          "ti": min(tau, 4 * (7 + te)), "ts": 1, "effective_dead_time": te})
    # Near the true process: Kc = 10 / (2 * 7) and Ti = 10 by hand.
    assert tight["pi_tuning"]["kc"] == pytest.approx(10 / 14, rel=0.02)
    assert tight["pi_tuning"]["ti"] == pytest.approx(10, rel=0.02)
    # Each printed setting passed its loop check, whose figures are beside it.
    for r in (tight, given):
        c = r["pi_check"]
        assert c["pass"] and c["stable"] and c["reason"] is None
        assert c["largest_root"] < 1 and c["ms"] <= c["max_ms"] == 2
        assert c["gain_margin"] > 2 and c["phase_margin_deg"] > 29
    text = run("fit", path, "--delay", "auto", "--ts", 1, check=0).stdout
    assert "SIMC" in text and "tight control" in text and "units of u per unit of y" in text
    assert "theta_e = theta + Ts/2" in text and "gain margin" in text and "Ms " in text


def test_below_one_sample_of_dead_time_tau_c_is_one_sample(tmp_path):
    # Two-parameter form with one sample of delay: theta = (D - 1) Ts = 0 exactly,
    # theta_e = Ts/2, and tau_c is held at one sample.
    u, y = recursion((0.4, 0.0, -0.7), 300, 2, 1)
    path = write_csv(tmp_path / "z.csv", u, y + 1e-3 * np.cos(np.arange(300)))
    [r] = fit_json(path, "--form", 2, "--delay", 1, "--ts", 1)
    assert r["fopdt"]["dead_time"]["value"] == pytest.approx(0, abs=1e-12)
    tau, K = r["fopdt"]["time_constant"]["value"], r["fopdt"]["gain"]["value"]
    assert r["pi_tuning"]["tau_c"] == 1 and r["pi_tuning"]["effective_dead_time"] == 0.5
    assert r["pi_tuning"]["kc"] == pytest.approx(tau / (K * 1.5))
    [g] = fit_json(path, "--form", 2, "--delay", 1, "--ts", 1, "--tau-c", 2)
    assert g["pi_tuning"]["kc"] == pytest.approx(tau / (K * 2.5))


def test_a_setting_that_fails_its_loop_check_is_not_advice(tmp_path):
    # tau_c = 0.01 s on a process with no dead time beyond the hold: Kc in the
    # hundreds, which the loop at Ts = 1 cannot take.
    u, y = recursion((0.4, 0.0, -0.7), 300, 2, 1)
    path = write_csv(tmp_path / "z.csv", u, y + 1e-3 * np.cos(np.arange(300)))
    [r] = fit_json(path, "--form", 2, "--delay", 1, "--ts", 1, "--tau-c", 0.01)
    assert r["pi_tuning"] is None and "unstable" in r["pi_tuning_reason"]
    assert r["pi_check"]["pass"] is False and r["pi_check"]["stable"] is False
    assert r["pi_check"]["largest_root"] > 1 and r["pi_rejected"]["tau_c"] == 0.01
    text = run("fit", path, "--form", 2, "--delay", 1, "--ts", 1, "--tau-c", 0.01, check=0).stdout
    assert "none: the setting fails its check" in text and "UNSTABLE" in text
