"""Bad input gets exit status 2 and a message naming the file, line and column."""
import json
import os

import pytest

from conftest import PARTIAL_PLUGIN, PLUGIN, run

CASES = [
    # name, file contents (None: no file), extra arguments, words the message must hold
    ("missing file", None, [], ["cannot open the file: No such file or directory"]),
    ("empty file", "", [], ["empty"]),
    ("header and no data", "u,y\n", [], ["a header and no data"]),
    ("non-numeric cell", "u,y\n1,2\n3,abc\n", [], [":3:2", "not a number", "abc"]),
    ("too few cells", "u,y\n1,2\n3\n", [], [":3", "1 cell where 2"]),
    ("too many cells", "1,2\n3,4,5\n", [], [":2", "3 cells where 2"]),
    ("NaN in u", "u,y\n1,2\nnan,1\n", [], [":3:1: the input u ('u') is missing (empty or NA): the model needs"]),
    ("gaps in u", "u,y\n1,2\n,1\n2,3\nNA,4\n", [], [":3:1: the input u ('u') is missing (empty or NA), and at line 5:"]),
    ("infinity", "u,y\n1,2\n1,inf\n", [], [":3:2", "not a finite value"]),
    ("no such column name", "a,b\n1,2\n3,4\n5,6\n7,8\n", ["--u", "x"], ["no column named 'x'", "a, b"]),
    ("no such column index", "1,2\n3,4\n5,6\n7,8\n", ["--y", "5"], ["no column 5"]),
    ("one column", "1\n2\n3\n4\n5\n", [], ["at least two columns"]),
    ("too few samples", "u,y\n1,2\n3,4\n5,6\n", [], ["too few samples", "n = 3"]),
    ("too few values of y", "u,y\n1,2\n3,\n5,NA\n1,\n2,1\n3,2\n", [],
     ["too few samples with a value of y: 3 of 6, the three-parameter form needs more than 3"]),
    ("no value of y", "u,y\n1,\n3,\n5,NA\n1,\n", [], ["the output y ('y') has no values"]),
    ("no first y to centre on", "u,y\n1,\n3,1\n5,2\n1,3\n2,1\n", ["--center", "initial"],
     ["y is missing in the first sample: there is no initial value to take the offset from"]),
    ("wrong number of --init values", "1,2\n3,4\n5,6\n7,8\n8,9\n", ["--init", "1,2"], ["--init takes 3 values"]),
    ("non-numeric --init", "1,2\n3,4\n5,6\n7,8\n8,9\n", ["--init", "1,x,3"], ["--init", "'x'"]),
    ("unknown --center", "1,2\n3,4\n5,6\n7,8\n8,9\n", ["--center", "median"], ["--center", "median"]),
    ("unknown --form", "1,2\n3,4\n5,6\n7,8\n8,9\n", ["--form", "4"], ["--form"]),
    ("binary file", "1,2\n\0\0\n", [], ["NUL"]),
]


@pytest.mark.parametrize("name,contents,extra,words", CASES, ids=[c[0] for c in CASES])
def test_input_error(tmp_path, name, contents, extra, words):
    path = tmp_path / "input.csv"
    if contents is not None:
        path.write_bytes(contents.encode())
    p = run("fit", path, *extra)
    assert p.returncode == 2, p.stderr
    for w in words:
        assert w in p.stderr
    if contents is not None and "--" not in " ".join(extra):
        assert str(path) in p.stderr
    assert p.stdout == ""


def test_other_files_are_still_fitted(tmp_path, simulate):
    good = simulate((0.5, 0.25, -0.8))
    bad = tmp_path / "bad.csv"
    bad.write_text("u,y\n1,x\n")
    p = run("fit", "--json", bad, good)
    assert p.returncode == 2
    assert "bad.csv:2:2" in p.stderr
    bad_line, good_line = (json.loads(line) for line in p.stdout.splitlines())
    assert bad_line["status"] == "error" and "bad.csv:2:2" in bad_line["message"]
    assert good_line["status"] == "converged"


def test_delimiters_and_header_are_detected(tmp_path, simulate):
    lines = simulate((0.5, 0.25, -0.8), n=100).read_text().splitlines()[1:]
    results = []
    for sep, header in ((",", True), (";", True), ("\t", False), ("  ", False)):
        path = tmp_path / f"sep{len(results)}.csv"
        body = [l.replace(",", sep) for l in lines]
        path.write_text("\n".join((["u" + sep + "y"] if header else []) + body) + "\n")
        results.append(run("fit", "--json", path, check=0).stdout.split('"fit_percent"')[1][:30])
    assert len(set(results)) == 1


@pytest.mark.parametrize("plugin,words", [
    ("/nonexistent/libtf1.so", ["cannot load the plug-in"]),
    (PARTIAL_PLUGIN, ["has no function dlldfunc1"]),
])
def test_plugin_that_cannot_be_used_gives_exit_3(simulate, plugin, words):
    p = run("fit", simulate((0.5, 0.25, -0.8)), "--plugin", plugin)
    assert p.returncode == 3
    for w in words:
        assert w in p.stderr


def test_plugin_is_not_looked_up_on_a_search_path(tmp_path, simulate):
    # A bare name is taken as a file in the current directory, never as a
    # name for the loader to search for, even where the search would find it.
    data = simulate((0.5, 0.25, -0.8))
    p = run("fit", data, "--plugin", "libtf1.so", env={"LD_LIBRARY_PATH": os.path.dirname(PLUGIN)})
    assert p.returncode == 3 and os.path.join(os.getcwd(), "libtf1.so") in p.stderr


def test_non_converged_fit_exits_1_with_its_report(simulate):
    p = run("fit", simulate((0.2, 0.3, -0.999), n=500, noise=0.01, seed=5, signal="step"),
            "--init", "0,0,0", "--max-iter", 2)
    assert p.returncode == 1
    assert "max_iterations" in p.stdout and "Estimates" in p.stdout
