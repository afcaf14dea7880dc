"""An output this user may not write is refused, by every command that writes
files and by Python's write_*, with the reason, and nothing changes; one it
may write is replaced.  Run as an ordinary user (root may write anything,
so as root the commands run as nobody), in a world-writable folder where the
rename alone would succeed.  What runs as nobody (the tool, the plug-in, the
engine and the Python package) is copied first to a folder that user may
enter: the checkout and its build may sit where only their owner may (a 0700
home, /root)."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from conftest import EXAMPLES, PLUGIN, TOOL

ROOT = os.geteuid() == 0
ENGINE = os.environ.get("TF1_ENGINE", "")


def as_ordinary_user(command):
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command] if ROOT else command


class Programs:
    """The tool, the plug-in, the engine and the Python package the tests run."""

    def __init__(self, tool, plugin, engine, python_package):
        self.tool, self.plugin, self.engine, self.python_package = tool, plugin, engine, python_package


def readable_copies(folder):
    """Copies of what the commands run, in a folder anyone may enter: the tool
    with the plug-in beside it (where it looks for it), the engine, and the
    Python package."""
    folder.chmod(0o755)
    shutil.copy2(TOOL, folder / Path(TOOL).name)
    shutil.copy2(PLUGIN, folder / "libtf1.so")  # the name the tool looks for beside itself
    engine = ""
    if ENGINE:
        engine = str(folder / Path(ENGINE).name)
        shutil.copy2(ENGINE, engine)
    shutil.copytree(Path(__file__).resolve().parents[2] / "python" / "tf1", folder / "python" / "tf1",
                    ignore=shutil.ignore_patterns("__pycache__"))
    for path in [folder, *folder.rglob("*")]:
        path.chmod(path.stat().st_mode | 0o555 if path.is_dir() else path.stat().st_mode | 0o444)
    return Programs(str(folder / Path(TOOL).name), str(folder / "libtf1.so"), engine, str(folder / "python"))


@pytest.fixture(scope="module")
def programs():
    if not ROOT:
        yield Programs(TOOL, PLUGIN, ENGINE, str(Path(__file__).resolve().parents[2] / "python"))
        return
    folder = Path(tempfile.mkdtemp(prefix="tf1-programs-"))
    try:
        copies = readable_copies(folder)
        probe = subprocess.run(as_ordinary_user([sys.executable, "-c", "import numpy, sys; open(sys.argv[1], 'rb')",
                                                 copies.plugin]), capture_output=True, text=True, timeout=60)
        if probe.returncode != 0:
            pytest.skip(f"nobody cannot run {sys.executable} with numpy on a copy in {folder} "
                        f"({probe.stderr.strip().splitlines()[-1:]}): set TMPDIR to a folder anyone may enter")
        yield copies
    finally:
        shutil.rmtree(folder)


def give_to_the_user(path):
    if ROOT:
        shutil.chown(path, "nobody", "nogroup")


@pytest.fixture
def folder():
    """A world-writable folder (not sticky) holding a data file anyone may read."""
    path = Path(tempfile.mkdtemp(prefix="tf1-unwritable-"))
    path.chmod(0o777)
    shutil.copyfile(Path(EXAMPLES) / "heater.csv", path / "in.csv")
    (path / "in.csv").chmod(0o644)
    yield path
    shutil.rmtree(path)


def python_write(kind):
    code = ("import sys, numpy as np; sys.path.insert(0, sys.argv[1]); import tf1\n"
            "data = np.loadtxt(sys.argv[2], delimiter=',', skiprows=1, usecols=(1, 2))\n"
            "r = tf1.fit(data[:, 0], data[:, 1], ts=4)\n"
            "try:\n"
            f"    r.write_{kind}(sys.argv[3])\n"
            "except ValueError as e:\n"
            "    print(e, file=sys.stderr); sys.exit(2)\n")
    return lambda programs, folder, target: [sys.executable, "-c", code, programs.python_package,
                                             str(folder / "in.csv"), str(target)]


def tool(args):
    return lambda programs, folder, target: [programs.tool, *args(folder), str(target)]


WRITERS = {
    "fit --save": tool(lambda f: ["fit", str(f / "in.csv"), "--ts", "4", "--save"]),
    "fit --plot": tool(lambda f: ["fit", str(f / "in.csv"), "--ts", "4", "--plot"]),
    "fit --report": tool(lambda f: ["fit", str(f / "in.csv"), "--ts", "4", "--report"]),
    "simulate --out": tool(lambda f: ["simulate", "--params", "0.5,0.25,-0.8", "--out"]),
    "write_table": python_write("table"),
    "write_plot": python_write("plot"),
    "write_report": python_write("report"),
}


def run_as_user(programs, writer, folder, target):
    env = {**os.environ, "PYTHONDONTWRITEBYTECODE": "1", "TF1_LIBRARY": programs.plugin, "TF1_ENGINE": programs.engine}
    return subprocess.run(as_ordinary_user(WRITERS[writer](programs, folder, target)), capture_output=True, text=True,
                          timeout=120, env=env)


def own_read_only(folder):
    path = folder / "results.out"
    path.write_text("precious\n")
    give_to_the_user(path)
    path.chmod(0o444)
    return path, "this user may not write it (permission denied); nothing was written"


def roots_read_only(folder):
    if not ROOT:
        pytest.skip("needs root to make a file of another user")
    path = folder / "results.out"
    path.write_text("precious\n")
    path.chmod(0o444)
    return path, "this user may not write it (permission denied); nothing was written"


def in_a_closed_folder(folder):
    closed = folder / "closed"
    closed.mkdir(mode=0o755)
    (closed / "results.out").write_text("precious\n")
    (closed / "results.out").chmod(0o666)  # the file may be written, its folder may not hold the new one
    return closed / "results.out", "may not create files in the folder"


@pytest.mark.parametrize("case", [own_read_only, roots_read_only, in_a_closed_folder],
                         ids=["own file 0444", "root's file 0444", "writable file in a closed folder"])
@pytest.mark.parametrize("writer", WRITERS.keys())
def test_an_output_this_user_may_not_write_is_refused_and_unchanged(programs, folder, case, writer):
    if writer.startswith("write_") and not ENGINE:
        pytest.skip("the engine library is not built here")
    target, words = case(folder)
    before = sorted(p.name for p in target.parent.iterdir())
    p = run_as_user(programs, writer, folder, target)
    assert p.returncode == 2, p.stderr
    assert words in p.stderr and str(target) in p.stderr
    assert target.read_text() == "precious\n"
    assert sorted(p.name for p in target.parent.iterdir()) == before  # no temporary left either


@pytest.mark.parametrize("writer", WRITERS.keys())
def test_an_output_this_user_may_write_is_replaced_with_its_mode(programs, folder, writer):
    if writer.startswith("write_") and not ENGINE:
        pytest.skip("the engine library is not built here")
    target = folder / "results.out"
    target.write_text("old\n")
    give_to_the_user(target)
    target.chmod(0o640)
    p = run_as_user(programs, writer, folder, target)
    assert p.returncode == 0, p.stderr
    assert target.read_text() != "old\n" and stat.S_IMODE(target.stat().st_mode) == 0o640
