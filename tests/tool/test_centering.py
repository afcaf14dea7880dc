"""--center initial:N: the operating point from a steady lead-in."""
import pytest

from conftest import fit_json, run


def lead_in_data(tmp_path):
    """A record at rest for 10 samples (with noise), then steps."""
    rows = ["u,y"]
    for k in range(200):
        u = 3.0 if k < 10 else (4.0 if (k // 15) % 2 else 2.0)
        rows.append(f"{u},{5.0 + 0.01 * ((k * 7919) % 13 - 6)}")
    path = tmp_path / "lead-in.csv"
    path.write_text("\n".join(rows) + "\n")
    return path, [float(r.split(",")[1]) for r in rows[1:]]


@pytest.mark.parametrize("option", ["--center", "--detrend"])
def test_the_offset_is_the_mean_of_the_first_n_samples(tmp_path, option):
    path, y = lead_in_data(tmp_path)
    [r] = fit_json(path, option, "initial:10", "--save", tmp_path / "table.csv", check=None)
    assert r["centering"] == "initial" and r["centering_samples"] == 10
    table = [line.split(",") for line in (tmp_path / "table.csv").read_text().splitlines()[1:]]
    offset = sum(y[:10]) / 10
    assert r["detrend"]["y"]["offset"] == pytest.approx(offset, abs=1e-12)
    assert r["detrend"]["u"]["offset"] == 3.0  # u sat at 3 for the whole lead-in
    # The table is in the file's units: the offsets are added back.
    assert float(table[0][2]) == pytest.approx(y[0], abs=1e-12) and float(table[0][1]) == 3.0
    text = run("fit", path, option, "initial:10", check=None).stdout
    assert "mean of the first 10 samples removed" in text


def test_plain_initial_is_the_first_sample(tmp_path):
    path, y = lead_in_data(tmp_path)
    [r] = fit_json(path, "--center", "initial", check=None)
    assert r["centering_samples"] == 1
    [one] = fit_json(path, "--center", "initial:1", check=None)
    assert one["params"] == r["params"]


@pytest.mark.parametrize("args,words", [
    (["--center", "initial:0"], "--center initial: must be a whole number from 1"),
    (["--center", "initial:x"], "--center initial: must be a whole number from 1"),
    (["--center", "mean:3"], "--center must be one of auto, none, mean, initial"),
    (["--center", "initial:5", "--detrend", "initial:6"], "disagree"),
])
def test_bad_lead_ins_are_refused(tmp_path, args, words):
    path, _ = lead_in_data(tmp_path)
    p = run("fit", path, *args)
    assert p.returncode == 2 and words in p.stderr, p.stderr


# What was removed, signed as arithmetic is written: never "u - -3" or "+ -0.01 k".
@pytest.mark.parametrize("args,words", [
    (["--center", "initial:10"], "samples removed: u + 3, y + 4.991"),
    (["--center", "mean"], "mean removed: u + 3, y + 4.9995"),
    (["--detrend", "linear"], "y - (-4.99889 - 6.15015e-06 k)"),
])
def test_removed_offsets_carry_their_sign_once(tmp_path, args, words):
    path, _ = lead_in_data(tmp_path)
    negated = tmp_path / "negated.csv"
    negated.write_text("u,y\n" + "".join(f"{-float(a)!r},{-float(b)!r}\n" for a, b in
                                          (line.split(",") for line in path.read_text().splitlines()[1:])))
    text = run("fit", negated, *args, check=None).stdout
    assert words in text, text
    assert "- -" not in text and "+ -" not in text
