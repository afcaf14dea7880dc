"""tf1.exe under Wine beside the Linux tool of the same sources (set by ctest)."""
import os
import subprocess

import pytest

WINE_RUN = os.environ.get("TF1_WINE_RUN", "")
EXE = os.environ.get("TF1_EXE", "")
LINUX_TOOL = os.environ.get("TF1_LINUX_TOOL", "")
EXAMPLES = os.environ.get("TF1_EXAMPLES", "")
CRASH_DLL = os.environ.get("TF1_CRASH_DLL", "")
HANG_DLL = os.environ.get("TF1_HANG_DLL", "")
WRONG_DLL = os.environ.get("TF1_WRONG_DLL", "")


def windows(*args, cwd=None, check=None):
    """Runs tf1.exe under Wine; returns the completed process (text, UTF-8)."""
    p = subprocess.run([WINE_RUN, EXE, *map(str, args)], capture_output=True, timeout=120, cwd=cwd,
                       env={**os.environ, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    p.stdout, p.stderr = p.stdout.decode("utf-8"), p.stderr.decode("utf-8")
    if check is not None:
        assert p.returncode == check, f"exit {p.returncode}, stderr: {p.stderr}\nstdout: {p.stdout}"
    return p


def linux(*args, cwd=None, check=0):
    p = subprocess.run([LINUX_TOOL, *map(str, args)], capture_output=True, text=True, timeout=300, cwd=cwd)
    if check is not None:
        assert p.returncode == check, f"exit {p.returncode}, stderr: {p.stderr}"
    return p


@pytest.fixture(scope="session", autouse=True)
def wine_server():
    """One Wine server for the whole session (staying 30 s after its last
    program), instead of one started for each run; one already running (its
    exit status 2) serves as well."""
    subprocess.run([os.environ["TF1_WINESERVER"], "-p", "30"], check=False, timeout=60,
                   env={**os.environ, "WINEPREFIX": os.environ["TF1_WINEPREFIX"]})


def pytest_configure(config):
    if not EXE or not WINE_RUN:
        raise pytest.UsageError("TF1_EXE and TF1_WINE_RUN are not set: run these tests through ctest")
    if not os.path.exists(LINUX_TOOL):
        raise pytest.UsageError(f"the Linux tool {LINUX_TOOL} is not built: build the default preset first")
