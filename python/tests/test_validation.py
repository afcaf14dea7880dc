"""validate=: the binding returns the engine's validation checks as the
command prints them (the residual tests on the second record, the band,
the candidates ranked by validation RSS)."""
import json
import os
import subprocess
from pathlib import Path

import pytest

import tf1

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def test_the_validation_checks_are_the_commands():
    data, other = EXAMPLES / "heater.csv", EXAMPLES / "heater-validation.csv"
    r = tf1.fit_file(data, validate=str(other))
    v = r.report["validation"]
    assert v["residual_tests"]["autocorrelation"]["pass"] is True
    assert v["residual_tests"]["cross_correlation"]["pass"] is True
    assert v["candidates"]["chosen_is_best"] is True and len(v["band"]["lower"]) == v["n"]
    assert "Candidates ranked by validation RSS" in r.text
    if not os.environ.get("TF1_TOOL"):
        pytest.skip("no command to compare with")
    tool = json.loads(subprocess.check_output([os.environ["TF1_TOOL"], "fit", "--json", str(data),
                                               "--validate", str(other)]))
    assert r.report["validation"] == tool["validation"]
