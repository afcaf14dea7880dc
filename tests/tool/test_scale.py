"""Any magnitude: the example with y and u multiplied by powers of two is the
same fit.  The fit divides the data by powers of two and compares the
candidates' RSS in those units, so that every choice (the delay, the
decimation, the start, the tests) is the same for y x 2^k and u x 2^k, and
every number is the unscaled one times 2^k to the power of its unit, bit for
bit, or withheld with its reason where a double cannot hold it."""
import math

import pytest

from conftest import EXAMPLES, fit_json, run


def scaled_copy(path, y_exponent, u_exponent):
    """The example with y times 2^y_exponent and u times 2^u_exponent (exact)."""
    lines = open(f"{EXAMPLES}/heater.csv").read().splitlines()
    rows = [line.split(",") for line in lines[1:]]
    path.write_text(lines[0] + "\n" + "".join(
        f"{t},{math.ldexp(float(u), u_exponent)!r},{math.ldexp(float(y), y_exponent)!r}\n" for t, u, y in rows))
    return path


def leaves(j, path=""):
    if isinstance(j, dict):
        for k, v in j.items():
            yield from leaves(v, f"{path}.{k}" if path else k)
    elif isinstance(j, list):
        for i, v in enumerate(j):
            yield from leaves(v, f"{path}[{i}]")
    else:
        yield path, j


def is_number(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def power_of_two_apart(x, y, ky, ku):
    """Whether y = x 2^(a ky + b ku) for a unit y^a u^b, |a|, |b| <= 2."""
    for a in range(-2, 3):
        for b in range(-2, 3):
            try:
                if y == math.ldexp(x, a * ky + b * ku):
                    return True
            except OverflowError:
                pass
    return False


# ln(MSE) shifts by 2 ky ln 2: the criteria are equal up to rounding.
CRITERIA = {"aic", "aicc", "bic"}
def differences(base, other, ky, ku):
    """What in `other` is not `base` with its units times powers of two."""
    b, o = dict(leaves(base)), dict(leaves(other))
    out = []
    for path in sorted((set(b) | set(o)) - {"file"}):
        x, y = b.get(path), o.get(path)
        if path.endswith("_reason") and x is None:
            if y is not None and "range of doubles" not in y:
                out.append((path, x, y))
            continue
        if is_number(x) and y is None:
            if not any(path.startswith(k[:-len("_reason")]) for k in o if k.endswith("_reason")):
                out.append((path, x, "null without a reason"))
            continue
        if is_number(x) and is_number(y):
            if path in CRITERIA:
                if y != pytest.approx(x + base["n"] * 2 * ky * math.log(2), rel=1e-9):
                    out.append((path, x, y))
            elif not power_of_two_apart(float(x), float(y), ky, ku):
                out.append((path, x, y))
            continue
        # Words, flags and nulls: the same, except where a number is spelt out.
        if x != y and not (isinstance(x, str) and isinstance(y, str) and any(c.isdigit() for c in x)):
            out.append((path, x, y))
    return out


OPTIONS = {
    "delay auto, centred": ["--delay", "auto", "--center", "initial:30"],
    "decimate auto, delay auto": ["--decimate", "auto", "--delay", "auto"],
    "linear drift, delay auto": ["--detrend", "linear", "--delay", "auto"],
    "two-parameter form, delay 3": ["--form", "2", "--delay", "3", "--center", "mean"],
    "decimate 3, delay auto:10": ["--decimate", "3", "--delay", "auto:10", "--center", "initial"],
}
# (y exponent, u exponent): 2^600 takes the RSS beyond doubles, 2^1000 the
# estimate's variances, 2^-1000 below them; u alone changes the gain's unit.
SCALES = [(600, 0), (-600, 0), (1000, 0), (-1000, 0), (0, 600), (0, -1000), (600, 600), (-1000, -1000)]


@pytest.fixture(scope="module")
def unscaled():
    return {}


@pytest.mark.parametrize("scale", SCALES, ids=[f"y*2^{y} u*2^{u}" for y, u in SCALES])
@pytest.mark.parametrize("name", list(OPTIONS))
def test_the_example_at_any_power_of_two_is_the_same_fit(tmp_path, unscaled, name, scale):
    options = OPTIONS[name]
    if name not in unscaled:
        unscaled[name] = fit_json(f"{EXAMPLES}/heater.csv", *options)[0]
    base = unscaled[name]
    ky, ku = scale
    other = fit_json(scaled_copy(tmp_path / "scaled.csv", ky, ku), *options)[0]
    assert other["status"] == base["status"] == "converged"
    assert other["delay"] == base["delay"]
    assert (other["decimation"] or {}).get("factor") == (base["decimation"] or {}).get("factor")
    for name_ in ("b0", "b1"):
        if name_ in base["params"]:
            assert other["params"][name_] == math.ldexp(base["params"][name_], ky - ku), name_
    assert other["params"]["a1"] == base["params"]["a1"]
    assert other["residual_tests"] == base["residual_tests"]
    assert not differences(base, other, ky, ku)


# The delay the example's RSS picks, with y far beyond order one: the
# candidates' RSS that a double cannot hold in the data's units are shown
# approximately, never as inf or 0, and the JSON says why each is null.
@pytest.mark.parametrize("ky,words", [(600, "about 1.38e+364"), (-1000, "about 6.97e-600")])
def test_candidates_beyond_doubles_are_shown_approximately(tmp_path, ky, words):
    data = scaled_copy(tmp_path / "scaled.csv", ky, 0)
    text = run("fit", data, "--delay", "auto", "--center", "initial:30", check=0).stdout
    assert "0: RSS " + words in text
    assert "RSS inf" not in text and "RSS 0," not in text and "-nan" not in text
    assert "5: RSS about" in text and "(chosen)" in text.split("5: RSS about")[1].split(",")[0]
    r = fit_json(data, "--delay", "auto", "--center", "initial:30")[0]
    assert r["delay"] == 5
    for c in r["delay_search"]:
        assert c["rss"] is None and "range of doubles" in c["rss_reason"], c


def scaled_pair(tmp_path, ky, ku):
    """The example and its validation record, both scaled as scaled_copy does."""
    est = scaled_copy(tmp_path / "scaled.csv", ky, ku)
    lines = open(f"{EXAMPLES}/heater-validation.csv").read().splitlines()
    rows = [line.split(",") for line in lines[1:]]
    val = tmp_path / "scaled-validation.csv"
    val.write_text(lines[0] + "\n" + "".join(
        f"{t},{math.ldexp(float(u), ku)!r},{math.ldexp(float(y), ky)!r}\n" for t, u, y in rows))
    return est, val


# The validation checks at any magnitude: the share of y inside the band
# widened by the noise, the tests and the table are those of the unscaled
# example, however far the RSS is beyond doubles in the data's units.
@pytest.mark.parametrize("ky,ku", [(600, 0), (-1000, 0), (1000, 0), (-1000, -1000)])
def test_the_validation_checks_at_any_power_of_two_are_the_same(tmp_path, unscaled, ky, ku):
    options = ["--delay", "auto", "--center", "initial:30"]
    if "validate" not in unscaled:
        unscaled["validate"] = fit_json(f"{EXAMPLES}/heater.csv", *options, "--validate",
                                        f"{EXAMPLES}/heater-validation.csv")[0]["validation"]
    base = unscaled["validate"]
    est, val = scaled_pair(tmp_path, ky, ku)
    other = fit_json(est, *options, "--validate", val)[0]["validation"]
    assert other["band"]["inside_prediction_band"] == base["band"]["inside_prediction_band"]
    assert other["residual_tests"] == base["residual_tests"]
