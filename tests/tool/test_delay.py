"""The input delay: given, searched, simulated, and with centring."""
import numpy as np
import pytest

from conftest import fit_json, run

NAMES = {2: ("b0", "a1"), 3: ("b0", "b1", "a1")}


def write_csv(path, u, y):
    path.write_text("u,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(u, y)))
    return path


def respond(params, u, delay):
    """y_k = -a1 y_(k-1) + b0 u_(k-delay) + b1 u_(k-delay-1), from rest, as plain recursion."""
    b0, b1, a1 = params if len(params) == 3 else (params[0], 0.0, params[1])
    x = np.concatenate([np.zeros(delay), u])[: len(u)]
    y = np.zeros(len(u))
    for k in range(len(u)):
        y[k] = b0 * x[k] + (b1 * x[k - 1] - a1 * y[k - 1] if k else 0.0)
    return y


@pytest.mark.parametrize("params,delay,signal", [
    ((0.5, 0.25, -0.8), 5, "prbs"),
    ((0.0, 1.2, -0.6), 1, "white"),
    ((2.0, -1.0, -0.95), 12, "prbs"),
    ((0.7, -0.5), 3, "prbs"),
    ((1.5, -0.3), 19, "white"),
])
def test_auto_finds_the_delay_of_noisy_data(simulate, tmp_path, params, delay, signal):
    path = tmp_path / "d.csv"
    run("simulate", "--params", ",".join(map(str, params)), "--n", 600, "--noise", 0.05, "--seed", 7,
        "--input", signal, "--delay", delay, "--out", path, check=0)
    form = len(params)
    # The raw model: with the input's level free, b0 = 0 at delay 1 is close
    # to delay 2 with b1 = 0 and the tie may go either way.
    [r] = fit_json(path, "--form", form, "--delay", "auto", "--center", "none")
    assert r["delay"] == delay
    # At least 0..20, and twice the lag where the input's influence shows most.
    assert r["delay_max"] >= 20 and r["delay_max"] >= delay
    fitted = r["delay_search"]
    assert [c["delay"] for c in fitted] == list(range(r["delay_max"] + 1))
    assert delay in r["delay_plausible"] and not r["delay_at_edge"]
    assert min(fitted, key=lambda c: c["rss"])["delay"] == delay
    # Fitted on the difference equation: the plug-in's RSS to rounding.
    assert next(c["rss"] for c in fitted if c["delay"] == delay) == pytest.approx(r["rss"], rel=1e-9)
    for name, true in zip(NAMES[form], params):
        assert abs(r["params"][name] - true) < 4 * r["stderr"][name]


def test_a_given_delay_is_the_input_shifted_with_zeros_before_the_record(tmp_path):
    rng = np.random.default_rng(3)
    u = rng.choice([-1.0, 1.0], 300)
    y = respond((0.5, 0.25, -0.8), u, 4) + 0.03 * rng.standard_normal(300)
    raw = ("--center", "none")  # the input's level before the record would see the shift
    [delayed] = fit_json(write_csv(tmp_path / "a.csv", u, y), "--delay", 4, *raw)
    shifted = np.concatenate([np.zeros(4), u[:-4]])
    [by_hand] = fit_json(write_csv(tmp_path / "b.csv", shifted, y), "--delay", 0, *raw)
    assert delayed["delay"] == 4 and by_hand["delay"] == 0 and "delay_search" not in by_hand
    assert delayed["params"] == by_hand["params"] and delayed["rss"] == by_hand["rss"]


def test_simulate_delays_the_response(tmp_path):
    plain = run("simulate", "--params", "0.5,0.25,-0.8", "--n", 50, check=0).stdout.splitlines()[1:]
    late = run("simulate", "--params", "0.5,0.25,-0.8", "--n", 50, "--delay", 6, check=0).stdout.splitlines()[1:]
    assert [l.split(",")[0] for l in late] == [l.split(",")[0] for l in plain]
    assert [float(l.split(",")[1]) for l in late[:6]] == [0.0] * 6
    assert [l.split(",")[1] for l in late[6:]] == [l.split(",")[1] for l in plain[:-6]]


# The simulated output is the model's own, sample for sample: y_0 = b0 u_0
# answers the same sample's input (no hidden shift), and a delay moves only u.
@pytest.mark.parametrize("params,delay,signal", [
    ((0.5, 0.25, -0.8), 0, "prbs"), ((0.5, 0.25, -0.8), 3, "step"), ((0.7, -0.5), 0, "white"), ((0.7, -0.5), 1, "prbs")])
def test_simulate_is_the_difference_equation_on_the_same_samples(params, delay, signal):
    lines = run("simulate", "--params", ",".join(map(str, params)), "--n", 80, "--input", signal, "--delay", delay,
                check=0).stdout.splitlines()[1:]
    u, y = (np.array([float(l.split(",")[c]) for l in lines]) for c in (0, 1))
    assert np.max(np.abs(y - respond(params, u, delay))) <= 1e-12 * np.max(np.abs(y))
    assert y[delay] == params[0] * u[0]


def test_with_initial_centring_the_input_sat_at_its_first_value(tmp_path):
    # The rig rests at u = 2, y = 7 (steady state) before the record starts;
    # the delayed input before the record is then the first value, not 0.
    rng = np.random.default_rng(5)
    params, delay = (0.5, 0.25, -0.8), 4
    u = 2 + np.concatenate([np.zeros(30), rng.choice([-1.0, 1.0], 370)])
    y = 7 + respond(params, u - 2, delay)
    [r] = fit_json(write_csv(tmp_path / "rest.csv", u, y), "--center", "initial", "--delay", delay)
    for name, true in zip(NAMES[3], params):
        assert r["params"][name] == pytest.approx(true, abs=1e-9)
    [auto] = fit_json(tmp_path / "rest.csv", "--center", "initial", "--delay", "auto")
    assert auto["delay"] == delay


def test_validation_applies_the_same_delay(tmp_path):
    rng = np.random.default_rng(8)
    params = (0.5, 0.25, -0.8)
    u1, u2 = rng.choice([-1.0, 1.0], 300), rng.choice([-1.0, 1.0], 300)
    est = write_csv(tmp_path / "est.csv", u1, respond(params, u1, 7))
    val = write_csv(tmp_path / "val.csv", u2, respond(params, u2, 7))
    [r] = fit_json(est, "--delay", "auto", "--validate", val)
    assert r["delay"] == 7
    assert r["validation"]["fit_percent"] == pytest.approx(100, abs=1e-6)


def test_search_range_is_limited_by_the_record_and_reported(tmp_path):
    rng = np.random.default_rng(2)
    u = rng.choice([-1.0, 1.0], 60)
    path = write_csv(tmp_path / "short.csv", u, respond((0.5, 0.25, -0.8), u, 2))
    [r] = fit_json(path, "--delay", "auto:50", check=None)
    # Every candidate leaves at least 10 samples driven by the input for each of the 3 parameters.
    assert r["delay_max"] == 60 - 10 * 3
    assert "limited by the length of the record" in run("fit", path, "--delay", "auto:50").stdout


@pytest.mark.parametrize("args,words", [
    (("--delay", "-1"), "--delay"),
    (("--delay", "two"), "auto:MAX"),
    (("--delay", "auto:0"), "--delay"),
    (("--delay", "1.5"), "--delay"),
    (("--delay", "397"), "a delay of 397 samples"),
    (("--tau-c", "2"), "--tau-c needs --ts"),
    (("--ts", "1", "--tau-c", "-1"), "--tau-c"),
    (("--ts", "1", "--tau-c", "nan"), "--tau-c"),
])
def test_bad_delay_options_are_refused(simulate, args, words):
    p = run("fit", simulate((0.5, 0.25, -0.8)), *args, check=2)
    assert words in p.stderr


def test_simulate_refuses_a_bad_delay():
    p = run("simulate", "--params", "0.5,0.25,-0.8", "--delay", "-2", check=2)
    assert "--delay" in p.stderr


def zoh_fopdt_steps(n, seed, K=2.0, tau=20.0, theta=5.3):
    """Step tests (a square wave, period 250) through K e^(-theta s)/(tau s + 1), sampled exactly (Ts = 1)."""
    a = np.exp(-1 / tau)
    d = int(np.floor(theta)) + 1
    c = np.exp(-(d - theta) / tau)
    u = np.where((np.arange(n) // 125) % 2 == 1, 1.0, 0.0)
    y = respond((K * (1 - c), K * (c - a), -a), u, d)
    return u, y + 0.05 * np.random.default_rng(seed).standard_normal(n)


def test_a_near_tie_keeps_the_delay_that_reads_as_a_lag_behind_a_dead_time(tmp_path):
    # theta = 5.3 s: the true delay is 6 samples.  On this record delay 5
    # fits a little better (by 0.28 residual variances), with a b0 against
    # the sign of the gain; within the noise, delay 6 is kept and read.
    u, y = zoh_fopdt_steps(400, seed=13)
    [r] = fit_json(write_csv(tmp_path / "steps.csv", u, y), "--ts", 1, "--delay", "auto")
    rss = {c["delay"]: c["rss"] for c in r["delay_search"]}
    assert rss[5] < rss[6] and r["delay"] == 6
    assert "delay 6 is kept over 5" in r["delay_choice"] and "near-tie" in r["delay_choice"]
    assert r["fopdt"] is not None and abs(r["fopdt"]["dead_time"]["value"] - 5.3) < 0.5


def long_delay_record(tmp_path, delay=40, n=1000):
    """PRBS (held 8 samples) at an operating point, the input `delay` samples late."""
    rng = np.random.default_rng(11)
    u = np.repeat(rng.choice([-1.0, 1.0], n // 8 + 1), 8)[:n]
    y = 60 + respond((0.3, 0.2, -0.8), u, delay) + 0.02 * rng.standard_normal(n)
    return write_csv(tmp_path / "late.csv", 40 + u, y)


def test_a_long_delay_is_found_without_options_or_said_to_be_at_the_edge(tmp_path):
    path = long_delay_record(tmp_path)
    # The range reaches twice the lag where the input's influence shows most.
    [found] = fit_json(path, "--ts", 1)
    assert found["delay"] == 40 and not found["delay_at_edge"]
    assert found["delay_max"] >= 80 and found["delay_range"]["first_max"] == found["delay_max"]
    assert 40 in found["delay_plausible"]
    theta = found["fopdt"]["dead_time"]
    assert theta["range_of_delay"] == [39, 40]
    assert 39 <= theta["interval"][0] <= theta["interval"][1] <= 40 or theta["covers_delays"]
    # Searched as the user limits it: the best is the range's last delay, and that is said.
    [edge] = fit_json(path, "--delay", "auto:20")
    assert edge["delay"] == 20 and edge["delay_at_edge"] is True and edge["delay_max"] == 20
    text = run("fit", path, "--delay", "auto:20", check=0).stdout
    assert "AT THE EDGE" in text and "try --delay auto:MAX" in text

