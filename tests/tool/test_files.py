"""Nothing lost, nothing clobbered: the run's outputs against its inputs,
kept modes, failed writes to standard output, names that are not UTF-8."""
import json
import os
import shutil
import stat
import subprocess

import pytest

from conftest import PLUGIN, TOOL, run

PARAMS = (0.5, 0.25, -0.8)


def snapshot(path):
    st = os.lstat(path)
    return (path.read_bytes() if stat.S_ISREG(st.st_mode) else None), st.st_ino, stat.S_IFMT(st.st_mode)


def test_save_replaces_the_target_whole_and_keeps_its_mode(simulate, tmp_path):
    data = simulate(PARAMS)
    before = snapshot(data)
    out = tmp_path / "table.csv"
    out.write_text("old\n")
    out.chmod(0o600)
    old_inode = out.stat().st_ino
    run("fit", data, "--save", out, "--plot", tmp_path / "fit.svg", check=0)
    st = out.stat()
    assert stat.S_IMODE(st.st_mode) == 0o600
    # Written beside and renamed over: a new inode, never the old file rewritten in place.
    assert st.st_ino != old_inode
    assert out.read_text().startswith("k,u,y,model,residual\n")
    assert snapshot(data) == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["data.csv", "fit.svg", "table.csv"]


def test_save_through_a_symbolic_link_writes_the_file_it_names(simulate, tmp_path):
    target = tmp_path / "real.csv"
    target.write_text("old\n")
    link = tmp_path / "link.csv"
    link.symlink_to(target)
    run("fit", simulate(PARAMS), "--save", link, check=0)
    assert link.is_symlink() and target.read_text().startswith("k,u,y,model,residual")


def make_fifo(tmp_path):
    path = tmp_path / "pipe"
    os.mkfifo(path)
    return path


def same_via_hard_link(tmp_path):
    os.link(tmp_path / "other.csv", tmp_path / "other_link.csv")
    return tmp_path / "other_link.csv"


def same_via_symlink(tmp_path):
    (tmp_path / "sub" / "link.csv").symlink_to(tmp_path / "other.csv")
    return tmp_path / "sub" / "link.csv"


def device_link(tmp_path):
    (tmp_path / "null").symlink_to("/dev/null")
    return tmp_path / "null"


# name, arguments (built from tmp_path; the data file is data.csv, the
# validation file other.csv), words of the message
REFUSED = [
    ("save over the data", lambda t: ["--save", t / "data.csv"], ["--save", "same file as the input data file"]),
    ("save over the data, spelt otherwise", lambda t: ["--save", f"{t}/./sub/../data.csv"],
     ["same file as the input data file"]),
    ("plot over the data", lambda t: ["--plot", t / "data.csv"], ["--plot", "same file as the input"]),
    ("save over the validation file by a hard link",
     lambda t: ["--validate", t / "other.csv", "--save", same_via_hard_link(t)], ["same file as the input --validate"]),
    ("save over the validation file by a symbolic link",
     lambda t: ["--validate", t / "other.csv", "--save", same_via_symlink(t)], ["same file as the input --validate"]),
    ("save and plot to one new file", lambda t: ["--save", t / "out", "--plot", f"{t}/sub/../out"],
     ["--plot", "same file as --save"]),
    ("save to /dev/null", lambda t: ["--save", "/dev/null"], ["/dev/null", "character device"]),
    ("save to a link to /dev/null", lambda t: ["--save", device_link(t)], ["character device"]),
    ("plot to a FIFO", lambda t: ["--plot", make_fifo(t)], ["FIFO"]),
    ("save to a directory", lambda t: ["--save", t], ["is a directory"]),
    ("plot over the plug-in", lambda t: ["--plugin", t / "plugin.so", "--plot", t / "plugin.so"],
     ["same file as the input plug-in"]),
]


@pytest.mark.parametrize("name,arguments,words", REFUSED, ids=[c[0] for c in REFUSED])
def test_outputs_that_would_clobber_something_are_refused_before_the_fit(simulate, tmp_path, name, arguments, words):
    data = simulate(PARAMS)
    other = simulate(PARAMS, seed=2, name="other.csv")
    (tmp_path / "sub").mkdir(exist_ok=True)
    shutil.copy(PLUGIN, tmp_path / "plugin.so")
    args = arguments(tmp_path)
    before = {p.name: snapshot(p) for p in tmp_path.iterdir()}
    p = run("fit", data, *args)
    assert p.returncode == 2, p.stderr
    for w in words:
        assert w in p.stderr
    assert p.stdout == ""  # refused before fitting: no report
    assert {p.name: snapshot(p) for p in tmp_path.iterdir()} == before
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)
    assert other.exists()


def test_simulate_refuses_to_write_a_device(tmp_path):
    p = run("simulate", "--params", "1,0,0.5", "--out", "/dev/null")
    assert p.returncode == 2 and "character device" in p.stderr


@pytest.mark.parametrize("args", [
    ["fit", "{data}"],
    ["fit", "--json", "{data}"],
    ["simulate", "--params", "0.5,0.25,-0.8", "--n", "5000"],
    ["check"],
], ids=["fit", "fit --json", "simulate", "check"])
def test_a_full_standard_output_is_an_error(simulate, args):
    data = simulate(PARAMS)
    with open("/dev/full", "w") as full:
        p = subprocess.run([TOOL, *(a.format(data=data) for a in args)], stdout=full, stderr=subprocess.PIPE,
                           text=True, timeout=120)
    assert p.returncode == 2
    assert "cannot write to standard output: No space left on device" in p.stderr


def test_names_that_are_not_utf8_are_escaped_in_json(simulate, tmp_path):
    good = simulate(PARAMS)
    latin1 = os.fsdecode(bytes(tmp_path) + b"/caf\xe9.csv")
    os.link(good, latin1)
    p = subprocess.run([TOOL, "fit", "--json", latin1, good, "--validate", latin1], capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr
    reports = [json.loads(line) for line in p.stdout.decode("utf-8").splitlines()]
    assert [r["file"] for r in reports] == [str(tmp_path) + "/caf\\xe9.csv", str(good)]
    assert reports[0]["validation"]["file"] == str(tmp_path) + "/caf\\xe9.csv"
    assert reports[0]["params"] == reports[1]["params"]
