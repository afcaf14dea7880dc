"""Degenerate and hostile data through the command (the table is shared with
the Python binding's tests: degenerate_cases.py)."""
import json

import pytest

from conftest import run
from degenerate_cases import CASES, U, Y, check_report, command_flags, write_csv


def command_fit(tmp_path, case, name="data.csv"):
    path = write_csv(tmp_path / name, case.u, case.y)
    p = run("fit", "--json", *command_flags(case), path)
    text = run("fit", *command_flags(case), path)
    assert p.returncode == text.returncode
    return p.returncode, json.loads(p.stdout), text.stdout


@pytest.fixture(scope="module")
def order_one(tmp_path_factory):
    path = write_csv(tmp_path_factory.mktemp("ref") / "ref.csv", U, Y)
    return json.loads(run("fit", "--json", path, "--center", "none", "--delay", 0, check=0).stdout)


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_degenerate_data_gets_an_honest_verdict(tmp_path, case, order_one):
    code, report, text = command_fit(tmp_path, case)
    assert code == (0 if case.status == "converged" else 1), report["message"]
    check_report(case, report, text, order_one)
