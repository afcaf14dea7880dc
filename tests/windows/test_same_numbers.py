"""tf1.exe gives the Linux tool's numbers: params, stderr and rss bit for bit,
every other number within 1e-12 relative (mathematical library functions
may differ in their last bit), every word the same."""
import json
import math

import pytest

from conftest import EXAMPLES, linux, windows

EXACT = ("params", "stderr", "rss")


def differences(a, b, path, exact):
    """Where two parsed JSON values differ beyond what is allowed."""
    if isinstance(a, dict) and isinstance(b, dict):
        if a.keys() != b.keys():
            return [f"{path}: keys {sorted(a.keys() ^ b.keys())}"]
        return [d for k in a for d in differences(a[k], b[k], f"{path}.{k}", exact or path == "" and k in EXACT)]
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return [f"{path}: lengths {len(a)} and {len(b)}"]
        return [d for i, (x, y) in enumerate(zip(a, b)) for d in differences(x, y, f"{path}[{i}]", exact)]
    numbers = (int, float)
    if isinstance(a, numbers) and isinstance(b, numbers) and not isinstance(a, bool) and not isinstance(b, bool):
        if exact:
            same = float(a).hex() == float(b).hex()
        else:
            same = a == b or math.isclose(a, b, rel_tol=1e-12, abs_tol=0)
        return [] if same else [f"{path}: {a!r} and {b!r}"]
    return [] if a == b else [f"{path}: {a!r} and {b!r}"]


def compare(args, cwd):
    on_linux, on_windows = linux("fit", "--json", *args, cwd=cwd, check=None), windows("fit", "--json", *args, cwd=cwd)
    assert on_windows.returncode == on_linux.returncode and on_windows.stderr == on_linux.stderr
    expected = [json.loads(line) for line in on_linux.stdout.splitlines()]
    got = [json.loads(line) for line in on_windows.stdout.splitlines()]
    assert len(got) == len(expected) > 0
    for e, g in zip(expected, got):
        assert differences(e, g, "", False) == []
        assert all(k in g for k in EXACT if g.get("status") != "error")


def test_the_example_as_run_example_fits_it():
    compare(["heater.csv", "--ts", "4", "--delay", "auto", "--center", "initial:30",
             "--validate", "heater-validation.csv"], EXAMPLES)
    compare(["heater.csv", "--ts", "4", "--delay", "auto", "--center", "initial:30"], EXAMPLES)


# Data sets made by the Linux tool, and the options each is fitted with.
TABLE = [
    ("0.5,0.25,-0.8", ["--noise", "0.01"], []),
    ("0.5,0.25,-0.8", ["--noise", "0.01"], ["--form", "2"]),
    ("0.5,0.25,-0.8", ["--noise", "0.05", "--input", "step", "--n", "800"], ["--ts", "2", "--delay", "3"]),
    ("0.2,0.1,-0.95", ["--noise", "0.02", "--delay", "4", "--n", "1500"], ["--ts", "1", "--delay", "auto"]),
    ("0.5,0.25,-0.8", ["--noise", "0.01", "--input", "white"], ["--detrend", "linear", "--ts", "0.5"]),
    ("0.01,0.01,-0.99", ["--noise", "0.001", "--n", "6000"], ["--decimate", "auto", "--ts", "1"]),
    ("1e-5,2e-5,-0.7", ["--noise", "1e-7", "--seed", "7"], ["--init", "1e-5,1e-5,-0.5", "--center", "mean"]),
    ("2,0,-1.05", ["--noise", "0.01", "--n", "100"], ["--unstable", "allow", "--max-iter", "50"]),
]


@pytest.mark.parametrize("params,make,fit", TABLE, ids=[" ".join([p, *m, "|", *f]) for p, m, f in TABLE])
def test_the_test_table(tmp_path, params, make, fit):
    linux("simulate", "--params", params, *make, "--out", tmp_path / "data.csv")
    compare(["data.csv", *fit], tmp_path)


def test_simulated_data_agree(tmp_path):
    args = ["simulate", "--params", "0.5,0.25,-0.8", "--noise", "0.1", "--n", "300", "--seed", "12"]
    expected = [line.split(",") for line in linux(*args).stdout.splitlines()]
    got = [line.split(",") for line in windows(*args, check=0).stdout.splitlines()]
    assert got[0] == expected[0] and len(got) == len(expected)
    for e, g in zip(expected[1:], got[1:]):
        assert all(math.isclose(float(x), float(y), rel_tol=1e-12, abs_tol=0) for x, y in zip(e, g)), (e, g)


@pytest.mark.parametrize("command", ["", "fit", "simulate", "check"])
def test_every_subcommand_and_option_of_the_linux_tool(command):
    def options(text):
        return sorted(w for line in text.splitlines() for w in line.split()[:1] if w.startswith("-") or
                      line.startswith("  ") and w.isalpha() and w.islower())
    args = [command, "--help"] if command else ["--help"]
    assert options(windows(*args, check=0).stdout) == options(linux(*args).stdout)
