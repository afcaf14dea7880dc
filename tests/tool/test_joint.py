"""Several records of one plant fitted together (--joint): the furnace
example's two step tests, the refusals, and a record fitted with itself."""
import json
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import EXAMPLES, fit_json, run

UP = Path(EXAMPLES) / "furnace-step-up.csv"
DOWN = Path(EXAMPLES) / "furnace-step-down.csv"
MAKER = Path(EXAMPLES) / "make_furnace_steps.py"
# make_furnace_steps.py: K = 1.6 degC/%, tau = 45 s, theta = 7 s; up from 30 %, down from 55 %.
TRUTH = {"gain": 1.6, "time_constant": 45.0, "dead_time": 7.0}
LEVELS = {"furnace-step-up.csv": (30.0, 20 + 1.6 * 30), "furnace-step-down.csv": (55.0, 20 + 1.6 * 55)}


def width(report, q):
    lo, hi = report["fopdt"][q]["interval"]
    return hi - lo


def test_the_examples_are_what_their_script_makes(tmp_path):
    subprocess.run([sys.executable, MAKER, tmp_path], check=True, timeout=120)
    for shipped in (UP, DOWN):
        assert (tmp_path / shipped.name).read_bytes() == shipped.read_bytes()


def test_two_step_tests_fitted_together_hold_the_truth_in_narrower_intervals():
    (joint,) = fit_json(UP, DOWN, "--joint")
    up, down = fit_json(UP, DOWN)  # without --joint: each alone, as before
    assert joint["joint"] and not up["joint"] and not down["joint"]
    for q, truth in TRUTH.items():
        lo, hi = joint["fopdt"][q]["interval"]
        assert lo <= truth <= hi, (q, joint["fopdt"][q])
        assert width(joint, q) < min(width(up, q), width(down, q)), q
    assert joint["n"] == up["n"] + down["n"]
    assert [r["file"] for r in joint["records"]] == [str(UP), str(DOWN)]
    assert [r["first"] for r in joint["records"]] == [0, up["n"]]
    for r in joint["records"]:
        u0, y0 = LEVELS[Path(r["file"]).name]
        op = r["operating_point"]
        for level, truth in (("u", u0), ("y", y0)):
            assert op[level]["interval"][0] <= truth <= op[level]["interval"][1], (r["file"], level, op[level])
        assert r["fit_percent"] > 95
        for test in ("autocorrelation", "cross_correlation", "feedback"):
            assert r["residual_tests"][test]["pass"] is not None
    # The readings are the joint model's: the PI settings of its equivalent.
    assert joint["pi_tuning"]["kc"] > 0 and joint["operating_point"] is None
    assert "records[i]" in joint["operating_point_reason"]


def test_the_text_the_page_and_the_table_show_every_record(tmp_path):
    page, table = tmp_path / "joint.html", tmp_path / "joint.csv"
    p = run("fit", UP, DOWN, "--joint", "--report", page, "--save", table, check=0)
    # The table: each record's samples as its file has them, one record after the other.
    rows = [line.split(",") for line in table.read_text().splitlines()[1:]]
    given = [line.split(",") for f in (UP, DOWN) for line in f.read_text().splitlines()[1:]]
    assert [[float(x) for x in r[:3]] for r in rows] == [[float(x) for x in g] for g in given]
    assert "Records fitted together" in p.stdout
    for f in (UP, DOWN):
        assert f"  {f}   samples" in p.stdout
    html = page.read_text()
    for i in (1, 2):
        assert f'id="joint-record-{i}"' in html and f'id="fig-joint-record-{i}"' in html
    assert 'id="fig-time-series"' not in html  # the records one by one, not run together


def test_a_record_fitted_with_itself_gives_its_own_estimate_with_more_certainty(tmp_path):
    twin = tmp_path / "twin.csv"
    twin.write_bytes(UP.read_bytes())
    (alone,) = fit_json(UP)
    (both,) = fit_json(UP, twin, "--joint")
    assert both["delay"] == alone["delay"]
    for name, x in alone["params"].items():
        assert both["params"][name] == pytest.approx(x, rel=1e-6, abs=1e-9), name
        # Twice the data: the standard deviations shrink by about sqrt(2).
        assert both["stderr"][name] / alone["stderr"][name] == pytest.approx(2 ** -0.5, rel=0.03), name
    assert both["rss"] == pytest.approx(2 * alone["rss"], rel=1e-6)
    a, b = both["records"]
    assert a["operating_point"]["y"]["value"] == pytest.approx(b["operating_point"]["y"]["value"], rel=1e-9)
    assert a["operating_point"]["y"]["value"] == pytest.approx(alone["operating_point"]["y"]["value"], rel=1e-6)


def _write(path, header, rows):
    path.write_text(header + "\n" + "".join(",".join(map(str, r)) + "\n" for r in rows))
    return path


@pytest.mark.parametrize("case, options, message", [
    ("other sample time", [], "need one sample time"),
    ("too short", [], "too few samples"),
    ("other columns", [], "same signals"),
    ("one file", [], "two or more data files"),
    ("validate", ["--validate", str(DOWN)], "--validate is not taken with it"),
    ("decimate", ["--decimate", "2"], "--decimate is not taken with it"),
])
def test_what_a_joint_fit_refuses(tmp_path, case, options, message):
    rows = UP.read_text().splitlines()[1:]
    if case == "other sample time":  # the same test logged every 4 s
        other = _write(tmp_path / "slow.csv", "t,u,y", [[2 * float(r.split(",")[0])] + r.split(",")[1:] for r in rows])
    elif case == "too short":
        other = _write(tmp_path / "short.csv", "t,u,y", [r.split(",") for r in rows[:3]])
    elif case == "other columns":
        other = _write(tmp_path / "named.csv", "t,power,temperature", [r.split(",") for r in rows])
    files = [UP] if case == "one file" else [UP, other] if case in ("other sample time", "too short", "other columns") else [UP, DOWN]
    p = run("fit", *files, "--joint", *options, check=2)
    assert message in p.stderr, p.stderr
    assert p.stdout == ""


def test_other_columns_named_for_every_file_are_taken(tmp_path):
    rows = UP.read_text().splitlines()[1:]
    other = _write(tmp_path / "named.csv", "t,power,temperature", [r.split(",") for r in rows])
    same = _write(tmp_path / "plain.csv", "t,power,temperature", [r.split(",") for r in DOWN.read_text().splitlines()[1:]])
    (j,) = fit_json(other, same, "--joint", "--u", "power", "--y", "temperature")
    assert j["records"][0]["n"] == 250 and j["fopdt"]["gain"]["interval"][0] <= 1.6 <= j["fopdt"]["gain"]["interval"][1]


def test_a_given_delay_and_the_two_parameter_form_are_joint_too():
    (j,) = fit_json(UP, DOWN, "--joint", "--delay", "4", "--form", "2")
    assert j["delay"] == 4 and set(j["params"]) == {"b0", "a1"}
    assert len(j["records"]) == 2


def _scaled(path, src, y_exponent):
    import math
    lines = src.read_text().splitlines()
    path.write_text(lines[0] + "\n" + "".join(
        ",".join(c.split(",")[:-1] + [repr(math.ldexp(float(c.split(",")[-1]), y_exponent))]) + "\n"
        for c in lines[1:]))
    return path


# Each record's RSS where a double cannot hold it in the data's units: shown
# approximately with the reason in the text, null with it in the JSON.
@pytest.mark.parametrize("ky, words", [(1000, "beyond the range of doubles"), (-1000, "below the range of doubles")])
def test_a_records_rss_beyond_doubles_is_shown_with_its_reason(tmp_path, ky, words):
    up, down = _scaled(tmp_path / "up.csv", UP, ky), _scaled(tmp_path / "down.csv", DOWN, ky)
    text = run("fit", up, down, "--joint", check=0).stdout
    lines = [line for line in text.splitlines() if line.startswith("    n = ")]
    assert len(lines) == 2 and all("RSS about" in line and words in line for line in lines), lines
    run("fit", up, down, "--joint", "--report", tmp_path / "joint.html", check=0)
    page = (tmp_path / "joint.html").read_text()
    assert "RSS nan" not in page and "RSS inf" not in page and page.count("RSS about") >= 2
    [r] = fit_json(up, down, "--joint")
    for rec in r["records"]:
        assert rec["rss"] is None and words in rec["rss_reason"], rec
