"""Degenerate and hostile data through tf1.fit: the same table and verdicts
as the command's (tests/tool/degenerate_cases.py), and the same report."""
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import tf1
from tf1 import _checks

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "tool"))
from degenerate_cases import CASES, U, Y, check_report, command_flags, write_csv  # noqa: E402


@pytest.fixture(scope="module")
def order_one():
    return tf1.fit(U, Y, center="none", delay=0).report


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_degenerate_data_gets_the_commands_verdict(tmp_path, case, order_one):
    r = tf1.fit(case.u, case.y, form=case.form, **case.options)
    assert r.converged == (case.status == "converged")
    check_report(case, r.report, r.text, order_one)
    if os.environ.get("TF1_TOOL"):
        path = write_csv(tmp_path / "data.csv", case.u, case.y)
        p = subprocess.run([os.environ["TF1_TOOL"], "fit", "--json", *command_flags(case), str(path)],
                           capture_output=True, text=True)
        tool = json.loads(p.stdout)
        assert p.returncode == (0 if r.converged else 1)
        ours = dict(r.report)
        assert ours.pop("file") == "data" and tool.pop("file") == str(path)
        for key in ("columns", "dialect"):  # only a file has them
            assert ours.pop(key) is None and tool.pop(key) is not None
        assert ours == tool


def test_the_sample_count_is_checked_before_any_copy(monkeypatch):
    # 2^31 float32 zeros that take 4 bytes of memory; converting them would
    # allocate 16 GiB.
    huge = np.broadcast_to(np.float32(0), (2**31,))

    def no_copy(*args, **kwargs):
        raise AssertionError("copied before the size check")

    monkeypatch.setattr(_checks.np, "ascontiguousarray", no_copy)
    with pytest.raises(ValueError, match="at most 2147483647"):
        tf1.fit(huge, huge)
