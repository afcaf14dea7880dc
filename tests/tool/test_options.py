"""Every option value is checked, with a message that names the option and
its range in plain numbers; simulate refuses to write samples that are not
finite."""
import re

import pytest

from conftest import PLUGIN, run

# arguments after the subcommand, words of the message
FIT = [
    (["--ts", "nan"], ["--ts must be a finite number greater than 0", "'nan'"]),
    (["--ts", "0"], ["--ts", "greater than 0"]),
    (["--ts", "inf"], ["--ts", "'inf'"]),
    (["--tol", "nan"], ["--tol must be a finite number greater than 0 and less than 1"]),
    (["--tol", "2"], ["--tol", "less than 1", "'2'"]),
    (["--tol", "1e400"], ["--tol", "beyond the range of a double"]),
    (["--max-iter", "0"], ["--max-iter must be a whole number from 1 to 1000000"]),
    (["--max-iter", "1.5"], ["--max-iter", "'1.5'"]),
    (["-j", "0"], ["--jobs must be a whole number from 1 to 1024", "'0'"]),
    (["-j", "1e9"], ["--jobs", "from 1 to 1024"]),
    (["--init", "1,nan,0"], ["--init", "not a finite number: 'nan'"]),
]
SIMULATE = [
    (["--noise", "nan"], ["--noise must be a finite number at least 0", "'nan'"]),
    (["--noise", "-1"], ["--noise", "at least 0"]),
    (["--noise", "inf"], ["--noise", "'inf'"]),
    (["--seed", "-1"], ["--seed must be a whole number from 0 to 18446744073709551615", "'-1'"]),
    (["--seed", "18446744073709551616"], ["--seed", "18446744073709551615", "'18446744073709551616'"]),
    (["--seed", "1e3"], ["--seed", "'1e3'"]),
    (["--n", "0"], ["--n must be a whole number from 1 to 2147483647"]),
    (["--n", "2147483648"], ["--n", "2147483647"]),
    (["--input", "sine"], ["--input must be one of prbs, step, white"]),
]
CHECK = [
    (["--timeout", "0"], ["--timeout must be a finite number greater than 0 and at most 86400"]),
    (["--timeout", "nan"], ["--timeout", "'nan'"]),
    (["--params", "1,inf,0"], ["--params", "not a finite number: 'inf'"]),
]
CASES = ([("fit", a, w) for a, w in FIT] + [("simulate", a, w) for a, w in SIMULATE]
         + [("check", a, w) for a, w in CHECK])


@pytest.mark.parametrize("command,arguments,words", CASES, ids=[f"{c} {' '.join(a)}" for c, a, _ in CASES])
def test_bad_option_values_are_refused(simulate, command, arguments, words):
    base = {"fit": [simulate((0.5, 0.25, -0.8))], "simulate": ["--params", "0.5,0.25,-0.8"],
            "check": ["--plugin", PLUGIN]}[command]
    p = run(command, *base, *arguments)
    assert p.returncode == 2, p.stderr
    for w in words:
        assert w in p.stderr
    assert not re.search(r"\d{21}", p.stderr), "a bound printed in more digits than a 64-bit number has"
    assert p.stdout == ""


def test_the_largest_seeds_are_distinct():
    top = [run("simulate", "--params", "1,0,0.5", "--input", "white", "--n", 50, "--seed", s, check=0).stdout
           for s in ("18446744073709551615", "18446744073709551614")]
    assert top[0] != top[1]


# parameters, extra arguments, words of the message
DIVERGING = [
    ("1,1,-1.5", ["--n", "2000"], ["a1 = -1.5 makes the model diverge", "|a1| > 1", "sample 17"]),
    ("1,-1.05", ["--n", "20000"], ["a1 = -1.05 makes the model diverge"]),
    ("1e308,1e308,0.5", [], ["b0 and b1 are too large"]),
    ("1,1,0.5", ["--noise", "1e308"], ["--noise 1e+308 is too large"]),
]


@pytest.mark.parametrize("params,extra,words", DIVERGING, ids=[c[0] + " " + " ".join(c[1]) for c in DIVERGING])
def test_simulate_refuses_samples_that_are_not_finite(tmp_path, params, extra, words):
    out = tmp_path / "data.csv"
    p = run("simulate", "--params", params, *extra, "--out", out)
    assert p.returncode == 2, p.stderr
    for w in words:
        assert w in p.stderr
    assert not out.exists()


def test_an_unstable_model_that_stays_finite_is_simulated():
    p = run("simulate", "--params", "1,1,-1.05", "--n", "200", check=0)
    assert len(p.stdout.splitlines()) == 201 and "nan" not in p.stdout and "inf" not in p.stdout
