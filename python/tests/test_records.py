"""Long oversampled records, drift and coloured noise: decimation, the
straight line removed, and standard deviations that hold with correlated
residuals."""
import numpy as np
import pytest

import tf1


def steps(n, hold, seed):
    """A random +-1 input that switches at most every `hold` samples."""
    rng = np.random.default_rng(seed)
    return np.repeat(np.where(rng.random(n // hold + 1) < 0.5, -1.0, 1.0), hold)[:n]


def fopdt_by_zoh(u, gain, tau, theta):
    """Samples of K e^(-theta s) / (tau s + 1) from rest, its input u held
    between samples; time in samples.  Exact: over each interval the delayed
    input is u_(k-d-1) for the first fraction f and u_(k-d) for the rest."""
    d, f = int(np.floor(theta)), theta - np.floor(theta)
    a, c = np.exp(-1 / tau), np.exp(-(1 - f) / tau)
    past = np.concatenate([np.zeros(d + 1), u])  # past[k + d + 1] = u_k
    y = np.zeros(len(u))
    for k in range(len(u) - 1):
        y[k + 1] = a * y[k] + gain * ((1 - c) * past[k + 1] + (c - a) * past[k])
    return y


def dead_time(params, time_constant):
    """theta = tau ln(1 - b0 (1 + a1) / (b0 + b1)) of the model, no delay."""
    b0, b1, a1 = params
    return time_constant * np.log(1 - b0 * (1 + a1) / (b0 + b1))


def gradient(f, x, h=1e-7):
    return np.array([(f(x + h * e) - f(x - h * e)) / (2 * h) for e in np.eye(len(x))])


TS, GAIN, TAU, THETA = 0.01, 2.0, 600.0, 6.4  # time constant and dead time in input samples


@pytest.fixture(scope="module")
def oversampled():
    """A 30000-sample log with 600 samples per time constant."""
    u = steps(30000, 150, 7)
    y = fopdt_by_zoh(u, GAIN, TAU, THETA) + 0.05 * np.random.default_rng(8).standard_normal(u.size)
    return u, y


def test_automatic_decimation_recovers_the_continuous_process(oversampled):
    u, y = oversampled
    r = tf1.fit(u, y, decimate="auto", ts=TS, delay=0)  # theta read below as at delay 0
    d = r.report["decimation"]
    assert d["auto"] and 600 / 75 <= d["factor"] <= 600 / 50
    assert d["input_n"] == u.size and d["kept"] == r.n >= 500
    assert r.report["ts"] == pytest.approx(d["factor"] * TS)
    assert d["dead_time_shift"] == pytest.approx((d["factor"] - 1) / 2 * TS)

    cov = np.array(r.report["robust_covariance"])
    tau_s = r.report["time_constant"]
    theta_s = dead_time(r.params, tau_s) + d["dead_time_shift"]

    def continuous(p):
        t = -r.report["ts"] / np.log(-p[2])
        return np.array([(p[0] + p[1]) / (1 + p[2]), t, dead_time(p, t)])

    sd = [np.sqrt(g @ cov @ g) for g in gradient(continuous, r.params).T]
    for value, true, s in zip((r.dc_gain, tau_s, theta_s), (GAIN, TAU * TS, THETA * TS), sd):
        assert abs(value - true) < 3 * s, (value, true, s)
    # Without the shift the dead time is half a coarse sample short: far outside.
    assert abs(theta_s - d["dead_time_shift"] - THETA * TS) > 10 * sd[2]
    assert r.report["robust_derived"]["time_constant"] == pytest.approx(sd[1], rel=1e-4)


@pytest.mark.parametrize("options, shift", [({"decimate": 10}, 4.5), ({"decimate": 1}, None), ({}, None)])
def test_decimation_works_in_samples_without_a_sample_time(oversampled, options, shift):
    u, y = oversampled
    r = tf1.fit(u[:6000], y[:6000], **options)
    d = r.report["decimation"]
    if shift is None:
        assert d is None and r.n == 6000
        return
    assert d["dead_time_shift_samples"] == shift and d["dead_time_shift"] is None
    assert r.n == d["kept"] == (6000 - 1 - 16 * d["factor"]) // d["factor"] + 1
    assert r.model_output.size == r.n and "time_constant" not in r.report


def test_a_record_that_is_not_oversampled_is_left_alone():
    u = steps(1000, 5, 3)
    y = tf1.simulate((0.5, 0.25, -0.8), u) + 0.01 * np.random.default_rng(4).standard_normal(1000)
    r = tf1.fit(u, y, decimate="auto")
    assert r.report["decimation"]["factor"] == 1 and r.n == 1000
    np.testing.assert_allclose(r.params, tf1.fit(u, y).params, rtol=0, atol=0)


@pytest.mark.parametrize("seed", [11, 13])
def test_a_drift_biases_the_fit_unless_the_line_is_removed(seed):
    params = (0.5, 0.25, -0.8)
    n = 1000
    u = steps(n, 50, seed)
    y = tf1.simulate(params, u) + 0.02 * np.random.default_rng(seed + 1).standard_normal(n) + 0.3 + 0.002 * np.arange(n)
    r = tf1.fit(u, y, detrend="linear")
    assert np.all(np.abs(r.params - params) < 3 * r.stderr)
    biased = tf1.fit(u, y, center="mean")
    assert np.max(np.abs(biased.params - params) / r.stderr) > 5
    line = r.report["detrend"]
    assert line["method"] == r.report["centering"] == "linear"
    for name, x in (("u", u), ("y", y)):
        slope, offset = np.polyfit(np.arange(n), x, 1)
        assert line[name]["slope"] == pytest.approx(slope, rel=1e-9)
        assert line[name]["offset"] == pytest.approx(offset, rel=1e-9)


def test_detrend_takes_the_centre_options_as_one_vocabulary():
    u = steps(400, 10, 13)
    y = tf1.simulate((0.5, 0.25, -0.8), u) + 1.5
    for value in ("none", "mean", "initial"):
        a, b = tf1.fit(u, y, center=value), tf1.fit(u, y, detrend=value)
        assert a.report == b.report
    assert tf1.fit(u, y, center="mean", detrend="mean").report["centering"] == "mean"
    with pytest.raises(ValueError, match="center.*detrend.*disagree"):
        tf1.fit(u, y, center="mean", detrend="linear")


def ar1(n, rho, sd, rng):
    e = sd * rng.standard_normal(n)
    v = np.empty(n)
    acc = 0.0
    for k in range(n):
        acc = rho * acc + e[k]
        v[k] = acc
    return v


def test_robust_standard_deviations_hold_with_correlated_noise():
    params, n = (0.5, 0.25, -0.8), 1000
    estimates, gains, classical, robust, robust_gain = [], [], [], [], []
    for seed in range(200):
        rng = np.random.default_rng(1000 + seed)
        u = steps(n, 10, rng)
        r = tf1.fit(u, tf1.simulate(params, u) + ar1(n, 0.9, 0.1, rng))
        estimates.append(r.params)
        gains.append(r.dc_gain)
        classical.append(r.stderr)
        robust.append(r.robust_stderr)
        robust_gain.append(r.report["robust_derived"]["dc_gain"])
        assert r.report["robust_prewhitening"][0] > 0.5 and r.report["robust_bandwidth"] >= 0
    spread = np.std(estimates, axis=0, ddof=1)
    robust_rms = np.sqrt(np.mean(np.square(robust), axis=0))
    classical_rms = np.sqrt(np.mean(np.square(classical), axis=0))
    np.testing.assert_array_less(np.abs(robust_rms / spread - 1), 0.25)
    np.testing.assert_array_less(1.5, spread / classical_rms)
    assert abs(np.sqrt(np.mean(np.square(robust_gain))) / np.std(gains, ddof=1) - 1) < 0.25


def test_the_report_says_which_deviations_to_believe():
    u = steps(1000, 10, 21)
    clean = tf1.simulate((0.5, 0.25, -0.8), u)
    rng = np.random.default_rng(22)
    white = tf1.fit(u, clean + 0.05 * rng.standard_normal(1000))
    coloured = tf1.fit(u, clean + ar1(1000, 0.9, 0.05, rng))
    passes = white.report["residual_tests"]["autocorrelation"]["pass"]
    assert white.report["stderr_advice"]["use"] == ("classical" if passes else "robust")
    assert coloured.report["residual_tests"]["autocorrelation"]["pass"] is False
    assert coloured.report["stderr_advice"]["use"] == "robust"
    assert "believe the robust ones" in coloured.text
    assert set(coloured.report["robust_stderr"]) == set(coloured.report["stderr"])
