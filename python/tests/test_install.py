"""pip install ./python works from a checkout, with the plug-in named by
TF1_LIBRARY or shipped inside the package."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parent.parent
PROGRAM = "import tf1; print(tf1.library_path()); print(list(tf1.residual([1, 0.5, -0.5], [1, 2, 0, -1], [0.5, 3, 2, 1])))"


def install(tmp_path, source):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps",
                    "--no-index", str(source)], check=True, cwd=tmp_path)
    return python


def run(python, cwd, env):
    environment = {k: v for k, v in os.environ.items() if k not in ("TF1_LIBRARY", "PYTHONPATH")}
    environment.update(env)
    return subprocess.run([str(python), "-c", PROGRAM], capture_output=True, text=True, cwd=cwd, env=environment,
                          check=True).stdout.splitlines()


@pytest.mark.skipif(subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0,
                    reason="pip is not installed")
def test_pip_install_with_the_plugin_from_the_environment_or_the_package(tmp_path):
    plugin = os.environ["TF1_LIBRARY"]
    source = tmp_path / "source"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    shutil.copy(plugin, source / "tf1" / os.path.basename(plugin))
    python = install(tmp_path, source)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()

    shipped = run(python, elsewhere, {})
    assert shipped[0].startswith(str(tmp_path / "venv")) and shipped[1] == "[0.5, 0.0, 0.5, -0.75]"

    named = run(python, elsewhere, {"TF1_LIBRARY": plugin})
    assert named[0] == str(Path(plugin).resolve()) and named[1] == "[0.5, 0.0, 0.5, -0.75]"
