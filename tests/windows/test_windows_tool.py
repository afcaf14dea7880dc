"""tf1.exe as a Windows user runs it: the plug-in beside it, the check in a
child process, outputs that never replace an input or a read-only file, and
file names outside ASCII."""
import json
import os
import re
import select
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import CRASH_DLL, EXAMPLES, EXE, HANG_DLL, WINE_RUN, WRONG_DLL, windows

FIT = ["--ts", "4", "--delay", "auto", "--center", "initial:30"]


@pytest.fixture
def heater(tmp_path):
    shutil.copyfile(Path(EXAMPLES) / "heater.csv", tmp_path / "heater.csv")
    return tmp_path / "heater.csv"


def test_check_passes_with_the_plugin_beside_the_program():
    p = windows("check", check=0)
    assert "The Jacobian agrees with the residuals." in p.stdout
    assert str(Path(EXE).parent / "tf1.dll").replace("/", "\\").lower() in p.stdout.lower()


@pytest.mark.parametrize("plugin,extra,code,words", [
    (CRASH_DLL, [], 3, "the plug-in crashed in dllfunc1 with exception 0xC0000005 (access violation)"),
    (HANG_DLL, ["--timeout", "1"], 3, "the plug-in did not answer within 1 s (in dlldfunc1)"),
    (WRONG_DLL, [], 1, "The Jacobian does not agree with the residuals."),
], ids=["crash", "hang", "wrong Jacobian"])
def test_a_faulty_plugin_gets_its_verdict(plugin, extra, code, words):
    p = windows("check", "--plugin", plugin, *extra, check=code)
    assert words in p.stderr + p.stdout


def test_save_to_another_existing_file_replaces_it(heater):
    out = heater.parent / "table.csv"
    out.write_text("old\n")
    windows("fit", heater.name, *FIT, "--save", out.name, cwd=heater.parent, check=0)
    lines = out.read_text().splitlines()
    assert lines[0] == "t,u,y,model,residual" and len(lines) == 1501
    assert sorted(p.name for p in heater.parent.iterdir()) == ["heater.csv", "table.csv"]


# The input by other spellings: the same file to Windows (volume serial
# number and file index), so refused before any work.
@pytest.mark.parametrize("spelling", ["heater.csv", ".\\heater.csv", "HEATER.CSV", "sub\\..\\heater.csv"])
def test_save_over_the_input_is_refused_and_the_input_unchanged(heater, spelling):
    (heater.parent / "sub").mkdir()
    before = heater.read_bytes()
    p = windows("fit", "heater.csv", *FIT, "--save", spelling, cwd=heater.parent, check=2)
    assert "is the same file as the input data file heater.csv" in p.stderr
    assert heater.read_bytes() == before and p.stdout == ""


def test_a_read_only_target_is_refused(heater):
    out = heater.parent / "results.csv"
    out.write_text("precious\n")
    out.chmod(0o444)  # what Wine shows as the read-only attribute
    p = windows("fit", heater.name, *FIT, "--save", out.name, cwd=heater.parent, check=2)
    assert "--save results.csv: it is read-only (its read-only attribute is set); nothing was written" in p.stderr
    assert out.read_text() == "precious\n"


def test_a_name_outside_ascii_fits_and_its_report_is_written(heater):
    data = heater.parent / "mesure-été-温度.csv"
    heater.rename(data)
    p = windows("fit", data.name, *FIT, "--json", "--report", "rapport-été.html", cwd=data.parent, check=0)
    (report,) = [json.loads(line) for line in p.stdout.splitlines()]
    assert report["file"] == "mesure-été-温度.csv" and report["status"] == "converged"
    page = (data.parent / "rapport-été.html").read_text(encoding="utf-8")
    assert page.startswith("<!DOCTYPE html>") and "mesure-été-温度.csv" in page
    text = windows("fit", data.name, *FIT, cwd=data.parent, check=0).stdout
    assert text.startswith("Fit of mesure-été-温度.csv")


def test_usage_and_input_errors_exit_as_on_linux(tmp_path):
    assert windows("fit", tmp_path / "missing.csv").returncode == 2
    assert windows("fit", "--form", "4", tmp_path / "missing.csv").returncode == 2
    assert windows("check", "--plugin", tmp_path / "missing.dll").returncode == 3
    assert windows("--version", check=0).stdout.startswith("tf1 ")



def test_a_plugin_named_outside_ascii_is_loaded_and_checked(tmp_path):
    plugin = tmp_path / "plüg-温.dll"
    shutil.copyfile(Path(EXE).parent / "tf1.dll", plugin)
    p = windows("check", "--plugin", plugin.name, cwd=tmp_path, check=0)
    assert "plüg-温.dll" in p.stdout and "The Jacobian agrees with the residuals." in p.stdout


def console_text(raw):
    """What Wine's console showed, without its cursor controls and spacing."""
    return "".join(re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", raw.decode("utf-8", "replace")).split())


def test_opened_without_arguments_it_shows_the_help_until_a_key_is_pressed():
    """As from Explorer: no arguments, and the console window is standard input."""
    master, slave = os.openpty()
    p = subprocess.Popen([WINE_RUN, EXE], stdin=slave, stdout=slave, stderr=slave, close_fds=True,
                         env={**os.environ, "TERM": "dumb"})
    os.close(slave)
    shown = b""
    try:
        while "closethiswindow." not in console_text(shown):
            ready, _, _ = select.select([master], [], [], 60)
            assert ready, f"nothing more shown after {console_text(shown)!r}"
            shown += os.read(master, 65536)
        text = console_text(shown)
        assert "Usage:tf1[OPTIONS]SUBCOMMAND" in text and "Subcommands:fitFit" in text, text
        assert "Pressakeytoclosethiswindow." in text, text
        with pytest.raises(subprocess.TimeoutExpired):
            p.wait(timeout=3)  # still waiting for the key
        os.write(master, b"x")
        assert p.wait(timeout=60) == 2
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(master)


def test_run_without_arguments_from_a_script_it_says_a_subcommand_is_needed():
    p = subprocess.run([WINE_RUN, EXE], stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert p.returncode == 2
    assert b"A subcommand is required" in p.stderr and b"Press a key" not in p.stdout


# The devices Windows names in every folder are refused unopened, and the
# temporary name is short enough for the longest file names.
@pytest.mark.parametrize("device", ["NUL", "nul.csv"])
def test_a_device_is_not_read(heater, device):
    p = windows("fit", device, cwd=heater.parent, check=2)
    assert "cannot read the file: it is a character device; only regular files and pipes are read" in p.stderr


def test_a_name_of_255_characters_is_written(heater):
    name = "t" * 251 + ".csv"
    windows("fit", heater.name, *FIT, "--save", name, cwd=heater.parent, check=0)
    assert "model,residual" in (heater.parent / name).read_text().splitlines()[0]
    assert sorted(p.name for p in heater.parent.iterdir()) == sorted(["heater.csv", name])
