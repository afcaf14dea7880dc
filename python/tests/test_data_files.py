"""tf1.fit_file reads data files as `tf1 fit` does (the cases are the
command's, tests/tool/data_file_cases.py): a readable file gives the fit of
its u and y as arrays, with the sample time of its time column; an
unreadable one raises ValueError saying where and why."""
import re
import sys
from pathlib import Path

import numpy as np
import pytest

import tf1

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "tool"))
from data_file_cases import CASES, REFUSED, python_keywords, python_words, write  # noqa: E402

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture(scope="module")
def record():
    rng = np.random.default_rng(3)
    u = np.repeat(rng.choice([-1.0, 1.0], 25), 8)
    y = tf1.simulate([0.5, 0.25, -0.8], u) + 0.01 * rng.standard_normal(u.size)
    return u, y, [(repr(a), repr(b)) for a, b in zip(u, y)]


@pytest.mark.parametrize("name,header,row,args,ts,notes", CASES, ids=[c[0] for c in CASES])
def test_a_readable_file_gives_the_fit_of_its_arrays(record, tmp_path, name, header, row, args, ts, notes):
    u, y, rows = record
    keywords = python_keywords(args)
    r = tf1.fit_file(write(tmp_path, header, row, rows), **keywords)
    plain = tf1.fit(u, y, **{k: v for k, v in keywords.items() if k == "ts"})
    assert np.array_equal(r.params, plain.params) and r.rss == plain.rss
    assert r.report.get("ts") == ts
    assert bool(r.report["notes"]) == bool(notes), r.report["notes"]
    for words in notes:
        assert any(python_words(words) in n for n in r.report["notes"]), (words, r.report["notes"])


@pytest.mark.parametrize("name,header,row,args,words", REFUSED, ids=[c[0] for c in REFUSED])
def test_an_unreadable_file_raises_saying_where_and_why(record, tmp_path, name, header, row, args, words):
    path = write(tmp_path, header, row, record[2])
    with pytest.raises(ValueError) as info:
        tf1.fit_file(path, **python_keywords(args))
    for w in words:
        assert python_words(w) in str(info.value)


def test_the_example_is_fitted_at_the_step_of_its_t_column(tmp_path):
    r = tf1.fit_file(EXAMPLES / "heater.csv", delay="auto", center="initial:30")
    assert r.report["ts"] == 4 and r.report["ts_source"] == "time_column"
    assert r.report["file"] == str(EXAMPLES / "heater.csv")
    with pytest.raises(ValueError, match="same file as the input data file"):
        r.write_table(EXAMPLES / "heater.csv")


@pytest.mark.parametrize("keyword", [{"json": True}, {"colour": "blue"}], ids=lambda k: next(iter(k)))
def test_an_unknown_keyword_is_named_with_the_valid_ones(keyword):
    u = np.repeat([1.0, -1.0, 1.0, -1.0], 10)
    with pytest.raises(ValueError) as info:
        tf1.fit(u, tf1.simulate([0.5, 0.25, -0.8], u), **keyword)
    message = str(info.value)
    assert message.startswith(f"unknown option {next(iter(keyword))}; the options are form, u, y, init")
    assert "max_iter" in message and "decimal_comma" in message


def test_missing_values_of_y_are_left_out_as_by_the_command(record, tmp_path):
    import json
    import os
    import subprocess
    u, y, rows = record
    path = tmp_path / "gaps.csv"
    path.write_text("u;y\n" + "".join(f"{a};{'NA' if k % 9 == 4 else b}\n".replace(".", ",")
                                      for k, (a, b) in enumerate(rows)))
    r = tf1.fit_file(path)
    missing = sum(1 for k in range(len(rows)) if k % 9 == 4)
    assert r.report["missing_y"] == missing and r.report["n"] == len(rows) - missing
    assert r.report["dialect"]["decimal"] == ","
    if os.environ.get("TF1_TOOL"):
        tool = json.loads(subprocess.check_output([os.environ["TF1_TOOL"], "fit", "--json", str(path)]))
        assert dict(r.report) == tool


def test_nan_in_y_of_arrays_is_a_missing_value_as_an_empty_cell_of_a_file(record, tmp_path):
    u, y, rows = record
    gaps = [k for k in range(len(rows)) if k % 9 == 4]
    path = tmp_path / "gaps.csv"
    path.write_text("u,y\n" + "".join(f"{a},{'' if k in gaps else b}\n" for k, (a, b) in enumerate(rows)))
    with_gaps = y.copy()
    with_gaps[gaps] = np.nan
    for options in ({}, {"center": "initial:5", "delay": "auto"}):
        arrays, file = tf1.fit(u, with_gaps, **options), tf1.fit_file(path, **options)
        assert np.array_equal(arrays.params, file.params) and arrays.rss == file.rss
        assert arrays.report["missing_y"] == len(gaps) and arrays.report["n"] == len(rows) - len(gaps)
    # What no file cell can be stays refused: an infinite y, and any u that is not a number.
    for bad_u, bad_y, words in [(u, np.r_[y[:-1], np.inf], "y must be a number or NaN (missing): element 199 is inf"),
                                (np.r_[u[:-1], np.nan], y, "u must be finite: element 199 is nan")]:
        with pytest.raises(ValueError, match=re.escape(words)):
            tf1.fit(bad_u, bad_y)
