"""Missing values of y (empty or NA cells): their samples still drive the
model through u and are left out of the residuals and of every statistic."""
import csv

import pytest

from conftest import fit_json, run

PARAMS = (0.5, 0.25, -0.8)


def with_gaps(simulate, tmp_path, every=7, mark=""):
    """The simulated record with y missing at every `every`-th sample from the 4th (as `mark`), and NA at the 10th."""
    lines = simulate(PARAMS, n=300, noise=0.05).read_text().splitlines()
    rows = [line.split(",") for line in lines[1:]]
    gaps = [k for k in range(len(rows)) if k % every == 3 or k == 10]
    for k in gaps:
        rows[k][1] = "NA" if k == 10 else mark
    path = tmp_path / "gaps.csv"
    path.write_text("u,y\n" + "".join(f"{u},{y}\n" for u, y in rows))
    return path, rows, gaps


@pytest.mark.parametrize("mark", ["", "NaN", "#N/A"])
def test_the_fit_leaves_the_missing_samples_out(simulate, tmp_path, mark):
    path, rows, gaps = with_gaps(simulate, tmp_path, mark=mark)
    table = tmp_path / "table.csv"
    [r] = fit_json(path, "--save", table)
    assert r["n"] == 300 - len(gaps) and r["missing_y"] == len(gaps)
    assert r["status"] == "converged"
    # Filled in with the model's own output at the estimate, the missing
    # samples add nothing to the fit: the complete record has the same optimum.
    saved = list(csv.reader(open(table)))
    assert saved[0] == ["k", "u", "y", "model", "residual"]
    for k in gaps:
        assert saved[1 + k][2] == "" and saved[1 + k][4] == "" and saved[1 + k][3] != ""
        rows[k][1] = saved[1 + k][3]
    filled = tmp_path / "filled.csv"
    filled.write_text("u,y\n" + "".join(f"{u},{y}\n" for u, y in rows))
    [full] = fit_json(filled, "--tol", "1e-12")
    for name, value in r["params"].items():
        assert full["params"][name] == pytest.approx(value, rel=1e-6, abs=1e-9), name
    assert full["rss"] == pytest.approx(r["rss"], rel=1e-6)
    assert full["n"] == 300 and full["missing_y"] == 0


def test_the_residual_tests_say_why_they_are_not_computed(simulate, tmp_path):
    path, _, gaps = with_gaps(simulate, tmp_path)
    [r] = fit_json(path)
    for test in r["residual_tests"].values():
        assert test["pass"] is None and test["statistic"] is None
        assert test["reason"] == f"y is missing at {len(gaps)} samples, and the test needs an unbroken series of residuals"
    text = run("fit", path, check=0).stdout
    assert f"  missing    y at {len(gaps)} of 300 samples (empty or NA cells): left out of the residuals" in text
    assert text.count(f"not computed: y is missing at {len(gaps)} samples") == 3  # whiteness, independence, feedback
    # The report page draws no correlations either, and says why.
    page = tmp_path / "report.html"
    run("fit", path, "--report", page, check=0)
    assert page.read_text().count("not computable: y has gaps") == 2


@pytest.mark.parametrize("args,words", [
    (["--decimate", "2"], "--decimate 2: y is missing at 43 samples, and the low-pass filter needs every one"),
    (["--detrend", "linear"], "y is missing at 43 samples: the straight line is not removed from a record with gaps"),
])
def test_what_needs_every_sample_is_refused(simulate, tmp_path, args, words):
    path, _, gaps = with_gaps(simulate, tmp_path)
    assert len(gaps) == 43
    p = run("fit", path, *args, check=2)
    assert words in p.stderr


def test_decimate_auto_says_why_it_does_not_decimate(simulate, tmp_path):
    path, _, gaps = with_gaps(simulate, tmp_path)
    [r] = fit_json(path, "--decimate", "auto")
    assert r["decimation"]["factor"] == 1
    assert r["decimation"]["rule"] == f"no decimation: y is missing at {len(gaps)} samples, and the low-pass filter needs every one"


def test_centring_takes_the_observed_samples(simulate, tmp_path):
    path, rows, gaps = with_gaps(simulate, tmp_path)
    [r] = fit_json(path, "--center", "mean")
    observed = [float(y) for k, (u, y) in enumerate(rows) if k not in gaps]
    assert r["detrend"]["y"]["offset"] == pytest.approx(sum(observed) / len(observed), rel=1e-12)


def test_missing_values_at_the_end_fit_as_the_shorter_record(simulate, tmp_path):
    # The model output at a sample depends on the input up to it alone: a
    # record whose last samples lack y is, for the fit, the record without them.
    lines = simulate(PARAMS, n=300, noise=0.05).read_text().splitlines()
    short = tmp_path / "short.csv"
    short.write_text("\n".join(lines[:271]) + "\n")
    tail = tmp_path / "tail.csv"
    tail.write_text("\n".join(lines[:271] + [line.split(",")[0] + ",NA" for line in lines[271:]]) + "\n")
    [a] = fit_json(short, "--delay", "auto:5")
    [b] = fit_json(tail, "--delay", "auto:5")
    assert b["n"] == a["n"] == 270 and b["missing_y"] == 30
    for key in ("params", "stderr", "initial"):
        for name, value in a[key].items():
            assert b[key][name] == pytest.approx(value, rel=1e-9), (key, name)
    for key in ("rss", "fit_percent", "aic", "fpe"):
        assert b[key] == pytest.approx(a[key], rel=1e-9), key
    # The delays are screened on the difference equation: the same there.
    assert [c["rss"] for c in b["delay_search"]] == pytest.approx([c["rss"] for c in a["delay_search"]], rel=1e-9)
