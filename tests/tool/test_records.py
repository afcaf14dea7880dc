"""--detrend and --decimate through the command: their checks, the report's
lines and fields, and that the validation data and the saved table follow
the decimation."""
import csv

import pytest

from conftest import fit_json, run


@pytest.mark.parametrize("args, words", [
    (["--center", "mean", "--detrend", "linear"], ["--center mean and --detrend linear disagree"]),
    (["--detrend", "quadratic"], ["--detrend", "quadratic"]),
    (["--center", "linear"], ["--center", "linear"]),
    (["--decimate", "0"], ["--decimate must be auto or a whole number from 1 to 1000000, got '0'"]),
    (["--decimate", "2.5"], ["--decimate", "'2.5'"]),
    (["--decimate", "200"], ["--decimate 200 leaves", "at least 30 are needed (10 for each parameter)"]),
    (["--decimate", "60"], ["--decimate 60 leaves 18 samples", "at least 30 are needed"]),
    (["--delay", "1971"], ["a delay of 1971 samples leaves 29 of 2000 samples driven by the input",
                           "needs at least 30 (10 for each of its 3 parameters)"]),
])
def test_bad_values_are_refused(simulate, args, words):
    p = run("fit", *args, simulate((0.5, 0.25, -0.8), n=2000), check=2)
    for w in words:
        assert w in p.stderr


def test_the_text_report_names_the_line_and_the_decimation(simulate):
    path = simulate((0.02, 0.02, -0.98), n=3000, noise=0.01)
    text = run("fit", "--detrend", "linear", "--decimate", "5", "--ts", "0.1", path, check=0).stdout
    assert "detrend    least-squares line removed" in text
    assert "decimation K = 5: 584 of 3000 samples kept, fitted at Ts = 0.5 s" in text
    assert "dead-time shift (K - 1)/2 input samples = 2 (0.2 s), included in theta below" in text
    assert "Robust standard deviations" in text and "believe the" in text


def test_the_json_fields(simulate):
    path = simulate((0.0025, 0.0025, -0.995), n=3000, noise=0.01)
    [r] = fit_json("--decimate", "auto", "--ts", "2", path)
    d = r["decimation"]
    assert d["auto"] and d["factor"] > 1 and d["kept"] == r["n"] and d["input_n"] == 3000
    assert r["ts"] == 2 * d["factor"] and d["dead_time_shift"] == d["factor"] - 1
    assert {"filter", "cutoff", "half_width", "rule", "time_constant_samples"} <= d.keys()
    assert set(r["robust_stderr"]) == set(r["stderr"]) and r["robust_bandwidth"] >= 0
    assert set(r["robust_derived"]) == {"pole", "dc_gain", "time_constant"}
    assert r["stderr_advice"]["use"] in ("robust", "classical")
    [plain] = fit_json(path)
    assert plain["decimation"] is None and plain["detrend"]["method"] == "auto"
    assert plain["operating_point"]["y"]["stderr"] > 0 and plain["operating_point"]["u"]["known"] is False
    [raw] = fit_json(path, "--center", "none")
    assert raw["detrend"]["method"] == "none" and raw["operating_point"] is None
    assert "--center none" in raw["operating_point_reason"]


def test_validation_and_the_saved_table_follow_the_decimation(simulate, tmp_path):
    fitted = simulate((0.02, 0.02, -0.98), n=3000, noise=0.01, seed=1)
    other = simulate((0.02, 0.02, -0.98), n=2000, noise=0.01, seed=2, name="other.csv")
    table = tmp_path / "table.csv"
    [r] = fit_json("--decimate", "4", "--validate", other, "--save", table, fitted)
    assert r["validation"]["n"] == (2000 - 1 - 64) // 4 + 1
    assert r["validation"]["fit_percent"] > 90
    with open(table) as f:
        assert sum(1 for _ in csv.reader(f)) - 1 == r["n"] == (3000 - 1 - 64) // 4 + 1


def test_help_lists_the_options():
    text = run("fit", "--help", check=0).stdout
    assert "--detrend" in text and "--decimate" in text
