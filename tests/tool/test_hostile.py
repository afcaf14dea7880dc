"""Hostile and careless use of the command: extreme option values and odd
files, each answered with the right numbers or a clear refusal."""
import re

import pytest

from conftest import PLUGIN, WRONG_PLUGIN, fit_json, run


@pytest.fixture
def delayed(tmp_path):
    """A record whose output answers 3 samples late, so the equivalent has a dead time."""
    path = tmp_path / "delayed.csv"
    run("simulate", "--params", "0,0.2,-0.9", "--n", 400, "--noise", 0.01, "--delay", 3, "--out", path, check=0)
    return path


# Sample times far from 1 s: everything in seconds scales with Ts, its
# standard deviation included (powers of two, so exactly).  At 2^1020 s the
# gradient of tau, Ts / (a1 ln(-a1)^2), is beyond the range of doubles.
SAMPLE_TIMES = [2.0 ** -1000, 2.0 ** 1000, 2.0 ** 1015, 2.0 ** 1020]


@pytest.mark.parametrize("ts", SAMPLE_TIMES, ids=lambda t: f"ts={t:.3g}")
def test_time_standard_deviations_scale_with_the_sample_time(delayed, ts):
    base, scaled = (fit_json(delayed, "--delay", 3, "--ts", repr(t))[0] for t in (1.0, ts))
    tau, tau_ts = base["derived"]["time_constant"], scaled["derived"]["time_constant"]
    assert tau_ts["value"] == tau["value"] * ts
    assert tau_ts["stderr"] == tau["stderr"] * ts
    assert scaled["robust_derived"]["time_constant"] == base["robust_derived"]["time_constant"] * ts
    for name in ("time_constant", "dead_time"):
        assert scaled["fopdt"][name]["stderr"] == base["fopdt"][name]["stderr"] * ts, name
        assert scaled["fopdt"][name]["interval"] == [x * ts for x in base["fopdt"][name]["interval"]], name
    assert scaled["pi_tuning"]["ti"] == base["pi_tuning"]["ti"] * ts


def test_a_time_constant_beyond_the_range_of_doubles_is_said_so(delayed):
    ts = repr(2.0 ** 1023)  # tau = 9.5 Ts
    r = fit_json(delayed, "--delay", 3, "--ts", ts)[0]
    assert r["status"] == "converged"
    assert r["time_constant"] is None and "beyond the range of doubles" in r["time_constant_reason"]
    assert r["derived"]["time_constant"]["value"] is None
    assert r["fopdt"] is None and "beyond the range of doubles" in r["fopdt_reason"]
    assert r["pi_tuning"] is None and r["pi_tuning_reason"]
    text = run("fit", delayed, "--delay", 3, "--ts", ts, check=0).stdout
    assert "beyond the range of doubles at Ts" in text
    assert not re.search(r"\b(inf|nan)\b", text, re.IGNORECASE)


def _write(path, text):
    path.write_text(text)
    return path


# (header of a file with columns u, y, y, or None for the plain record;
# arguments; words of the refusal).  Each is refused before any fit: nothing
# on standard output, exit 2.
REFUSED = [
    ("u,y,u", [], ["columns 1 and 3 are both named 'u'", "choose u by its column number"]),
    ("u,u,y", ["--u", "u", "--y", "3"], ["columns 1 and 2 are both named 'u'"]),
    ("x,y,y", ["--u", "1", "--y", "y"], ["columns 2 and 3 are both named 'y'", "choose y"]),
    (None, ["--report", "{tmp}/missing/fit.html"], ["--report", "the folder", "missing does not exist"]),
    (None, ["--save", "{tmp}/missing/deeper/fit.csv"], ["--save", "the folder", "does not exist"]),
    (None, ["--plot", "{data}/fit.svg"], ["--plot", "data.csv is not a folder"]),
]


@pytest.mark.parametrize("header,arguments,words", REFUSED, ids=[" ".join(a) or h for h, a, _ in REFUSED])
def test_refused_before_the_fit(simulate, tmp_path, header, arguments, words):
    data = simulate((0.1, 0.2, -0.9), n=200, noise=0.01)
    if header is not None:
        rows = data.read_text().splitlines()[1:]
        data = _write(tmp_path / "named.csv", header + "\n" + "".join(f"{r},{r.split(',')[1]}\n" for r in rows))
    p = run("fit", data, *[a.format(tmp=tmp_path, data=data) for a in arguments])
    assert p.returncode == 2, p.stderr
    assert p.stdout == ""
    for w in words:
        assert w in p.stderr
    assert not (tmp_path / "missing").exists()


def test_simulate_refuses_a_missing_folder_before_writing(tmp_path):
    p = run("simulate", "--params", "1,0,-0.5", "--out", tmp_path / "missing" / "d.csv")
    assert p.returncode == 2 and "the folder" in p.stderr and "does not exist" in p.stderr


def _scaled_copy(source, path, u_exponent, y_exponent):
    """The record with u times 2^u_exponent and y times 2^y_exponent (exact)."""
    rows = [r.split(",") for r in source.read_text().splitlines()[1:]]
    return _write(path, "u,y\n" + "".join(f"{float(u) * 2.0 ** u_exponent!r},{float(y) * 2.0 ** y_exponent!r}\n"
                                          for u, y in rows))


# Removing the mean or the line of data near the largest double: its sums
# must not overflow, so the fit is that of the same data of order one.
@pytest.mark.parametrize("arguments", [["--center", "mean"], ["--detrend", "linear"],
                                       ["--detrend", "linear", "--decimate", "2"]], ids=" ".join)
def test_centring_data_near_the_largest_double(simulate, tmp_path, arguments):
    data = simulate((0.1, 0.2, -0.9), n=400, noise=0.01)
    small, large = (fit_json(_scaled_copy(data, tmp_path / f"{e}.csv", e + 1, e), *arguments)[0] for e in (0, 1020))
    assert large["status"] == small["status"] == "converged"
    assert large["params"] == small["params"]
    for signal in ("u", "y"):
        for part in ("offset", "slope"):
            assert large["detrend"][signal][part] == small["detrend"][signal][part] * 2.0 ** 1020, (signal, part)


# What cannot be held in a double after the centring or the filter is said
# so, before the fit, instead of a fit that stops at non-finite residuals.
@pytest.mark.parametrize("rows,arguments,words", [
    ([(1e308, 1), (-1e308, 2)] * 50, ["--center", "initial"],
     ["removing the first sample takes u at sample 2 beyond the range of a double"]),
    # The raw data into the filter: the default centring would overflow first.
    ([((-1) ** k, 1.7e308 * (-1) ** (k // 3)) for k in range(300)], ["--decimate", "2", "--center", "none"],
     ["--decimate 2: the low-passed y at input sample", "is beyond the range of a double"]),
    ([((-1) ** k, 1.7e308 * (-1) ** (k // 3)) for k in range(300)], [],
     ["removing the first sample takes y at sample 4 beyond the range of a double"]),
], ids=["center initial", "decimate", "default centring"])
def test_beyond_the_range_of_a_double_after_preprocessing(tmp_path, rows, arguments, words):
    data = _write(tmp_path / "edge.csv", "u,y\n" + "".join(f"{u!r},{y!r}\n" for u, y in rows))
    p = run("fit", data, *arguments, "--save", tmp_path / "table.csv")
    assert p.returncode == 2, p.stderr
    assert p.stdout == ""
    for w in words:
        assert w in p.stderr
    assert not (tmp_path / "table.csv").exists()


# Points where a column's effect is below the rounding of the residuals:
# the differences cannot show it, so the correct plug-in must not be called
# wrong there (nor right).
@pytest.mark.parametrize("point", ["1e308,0,0.5", "1e8,0,0.5", "1e-300,1e-300,0.5", "5e-324,5e-324,0"])
def test_check_does_not_judge_a_column_the_differences_cannot_show(point):
    p = run("check", "--plugin", PLUGIN, "--params", point, "--params", "1,0,0.5")
    assert p.returncode == 2, p.stdout
    assert "MISMATCH" not in p.stdout and "does not agree" not in p.stdout
    assert "not checked, a column is too small beside the residuals" in p.stdout
    assert p.stdout.count(": agrees") == 1
    assert "too small beside the residuals to be checked at 1 of 2 points" in p.stderr


# Just within reach (the rounding of the b1 differences is about 1e-6 of
# the column): still judged, either way.
@pytest.mark.parametrize("plugin,status,verdict", [(PLUGIN, 0, ": agrees"), (WRONG_PLUGIN, 1, ": MISMATCH")],
                         ids=["correct", "wrong"])
def test_check_still_judges_a_point_within_reach(plugin, status, verdict):
    p = run("check", "--plugin", plugin, "--params", "1e5,0,0.5")
    assert p.returncode == status, p.stdout + p.stderr
    assert verdict in p.stdout
