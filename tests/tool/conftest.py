"""Shared helpers: the tool, the plug-ins and data sets made with the tool."""
import json
import os
import subprocess

import pytest

TOOL = os.environ.get("TF1_TOOL", "")
PLUGIN = os.environ.get("TF1_PLUGIN", "")
WRONG_PLUGIN = os.environ.get("TF1_WRONG_PLUGIN", "")
PARTIAL_PLUGIN = os.environ.get("TF1_PARTIAL_PLUGIN", "")
CRASH_PLUGIN = os.environ.get("TF1_CRASH_PLUGIN", "")
HANG_PLUGIN = os.environ.get("TF1_HANG_PLUGIN", "")
# Plug-ins that agree with their own differences: calls that return at once,
# zeros, the model without b1 (with a Jacobian to match).
NOTHING_PLUGIN = os.environ.get("TF1_NOTHING_PLUGIN", "")
ZEROS_PLUGIN = os.environ.get("TF1_ZEROS_PLUGIN", "")
B1_IGNORED_PLUGIN = os.environ.get("TF1_B1_IGNORED_PLUGIN", "")
EXAMPLES = os.environ.get("TF1_EXAMPLES", "")


def run(*args, check=None, env=None):
    """Runs the tool; returns the completed process.  check: expected exit status."""
    p = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, timeout=120,
                       env=None if env is None else {**os.environ, **env})
    if check is not None:
        assert p.returncode == check, f"exit {p.returncode}, stderr: {p.stderr}\nstdout: {p.stdout}"
    return p


def fit_json(*args, check=0):
    p = run("fit", "--json", *args, check=check)
    return [json.loads(line) for line in p.stdout.splitlines()]


@pytest.fixture
def simulate(tmp_path):
    """Makes a data set through the plug-in: simulate(params, n=, noise=, seed=, input=)."""

    def make(params, n=400, noise=0.0, seed=1, signal="prbs", name="data.csv", delay=0):
        path = tmp_path / name
        run("simulate", "--params", ",".join(map(str, params)), "--n", n, "--noise", noise, "--seed", seed,
            "--input", signal, "--delay", delay, "--out", path, check=0)
        return path

    return make


def pytest_configure(config):
    if not TOOL:
        raise pytest.UsageError("TF1_TOOL is not set: run these tests through ctest")
