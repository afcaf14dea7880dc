"""Hostile input, as a careless or malicious user would give it: endless
devices, huge and binary files, odd names and options, links swapped in
while a fit runs.  Each is refused with the words below (exit 2, nothing on
standard output, nothing written), or handled without loss."""
import os
import signal
import subprocess

import pytest

from conftest import TOOL, run

ROWS = "".join(f"{(-1) ** (k // 7)},{0.1 * k % 1.7}\n" for k in range(400))
DATA = "u,y\n" + ROWS


def _file(tmp_path, name, contents):
    path = tmp_path / name
    path.write_bytes(contents if isinstance(contents, bytes) else contents.encode())
    return path


def _sparse(tmp_path, name, head, size):
    """A file of `size` bytes that starts with `head` (the rest a hole of zeros)."""
    path = _file(tmp_path, name, head)
    os.truncate(path, size)
    return path


# (what the data file is, extra arguments, words of the refusal).  "{tmp}"
# in an argument is the test's folder, "{data}" a good data file in it.
CASES = [
    ("/dev/zero", [], ["/dev/zero: cannot read the file: it is a character device; only regular files and pipes are read"]),
    ("/dev/urandom", [], ["/dev/urandom: cannot read the file: it is a character device"]),
    ("/dev/null", [], ["/dev/null: cannot read the file: it is a character device"]),
    ("{tmp}", [], ["cannot read the file: it is a directory; only regular files and pipes are read"]),
    ("{data}", ["--validate", "/dev/zero"], ["/dev/zero: cannot read the file: it is a character device"]),
    ("sparse 2 GiB", ["--max-memory", "1G"],
     ["sparse.csv: the file is 2.00 GiB (2147483648 bytes)", "more than the memory limit of 1.00 GiB (set by --max-memory 1G)"]),
    ("sparse 1 TiB", [], ["the file is 1.00 TiB (1099511627776 bytes): reading it needs about 1.00 TiB",
                          "(half of this computer's memory; --max-memory raises it); nothing was read"]),
    ("{data}", ["--max-memory", "1000"], ["data.csv: the file is", "more than the memory limit of 1000 bytes (set by --max-memory 1000); nothing was read"]),
    ("{data}", ["--max-memory", "20K"], ["data.csv: the file is", "rows: reading and fitting them need about",
                                         "more than the memory limit of 20.0 KiB (set by --max-memory 20K)"]),
    ("nul at line 3", [], ["nul.csv:3:3: not a text file (it holds a NUL byte); reading stopped there"]),
    ("binary", [], ["binary.bin: not a text file:", "control characters in the", "(binary data); reading stopped there"]),
    ("hex", [], ["hex.csv:1:1: not a number: '0x1F' (hexadecimal numbers are not read: write it in decimal)"]),
    ("mixed separators", [], ["mixed.csv:4: 1 cell where 2 were expected (comma separated; this line is semicolon separated)"]),
    ("{data}", ["--decimate", "1000000"], ["--decimate 1000000 leaves 0 samples of 400"]),
    ("{data}", ["--center", "initial:99999"], ["initial:99999 asks for the mean of the first 99999 samples, but the record has 400"]),
    ("{data}", ["--threads", "-0"], ["--threads must be a whole number from 0 to 256, got '-0'"]),
    ("{data}", ["--max-iter", "-0"], ["--max-iter must be a whole number from 1 to 1000000, got '-0'"]),
    ("{data}", ["--save", ""], ["--save needs a value; the value given is empty"]),
    ("{data}", ["--plot", ""], ["--plot needs a value; the value given is empty"]),
    ("{data}", ["--report", ""], ["--report needs a value; the value given is empty"]),
    ("{data}", ["--plugin", ""], ["--plugin needs a value; the value given is empty"]),
    ("{data}", ["--validate", ""], ["--validate needs a file name; the name given is empty"]),
    ("{data}", ["--save", "{tmp}/dangling.csv"],
     ["--save {tmp}/dangling.csv: it is a symbolic link to a file that does not exist; refusing to write through it"]),
    ("{data}", ["--save", "{tmp}/loop.csv"], ["--save {tmp}/loop.csv: it is a loop of symbolic links; refusing to write through it"]),
    ("{data}", ["--max-memory", "0"], ["--max-memory must be a size of at least 1 byte", "got '0'"]),
    ("{data}", ["--max-memory", "12X"], ["--max-memory must be a size of at least 1 byte", "got '12X'"]),
    ("{data}", ["--max-memory", "-1G"], ["--max-memory must be a size of at least 1 byte"]),
    ("-", ["-"], ["standard input (-) can be read only once; it is named 2 times"]),
]

CONTENTS = {
    "nul at line 3": ("nul.csv", b"u,y\n1,2\n3,\0\n5,6\n"),
    "binary": ("binary.bin", bytes((k * 7 + 1) % 255 + 1 for k in range(5000))),
    "hex": ("hex.csv", "0x1F,0x20\n0x3,0x4\n" + ROWS),
    "mixed separators": ("mixed.csv", "u,y\n1,2\n3,4\n5;6\n" + ROWS),
}


def _data_argument(tmp_path, what):
    if what == "sparse 2 GiB":
        return _sparse(tmp_path, "sparse.csv", DATA[:200], 2 ** 31)
    if what == "sparse 1 TiB":
        return _sparse(tmp_path, "huge.csv", DATA[:200], 2 ** 40)
    if what in CONTENTS:
        return _file(tmp_path, *CONTENTS[what])
    return what.format(tmp=tmp_path, data=tmp_path / "data.csv")


@pytest.mark.parametrize("what,arguments,words", CASES, ids=[f"{w} {' '.join(a)}".strip() for w, a, _ in CASES])
def test_refused_with_the_reason(tmp_path, what, arguments, words):
    _file(tmp_path, "data.csv", DATA)
    os.symlink(tmp_path / "nowhere.csv", tmp_path / "dangling.csv")
    os.symlink(tmp_path / "loop.csv", tmp_path / "loop.csv")
    before = sorted(p.name for p in tmp_path.iterdir())
    p = subprocess.run([TOOL, "fit", _data_argument(tmp_path, what), *[a.format(tmp=tmp_path) for a in arguments]],
                       capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert p.returncode == 2, p.stderr
    assert p.stdout == ""
    for w in words:
        assert w.format(tmp=tmp_path) in p.stderr
    assert "bad_alloc" not in p.stderr
    after = sorted(p.name for p in tmp_path.iterdir())
    assert [n for n in after if n not in before and n not in {c[0] for c in CONTENTS.values()}
            and n not in ("sparse.csv", "huge.csv")] == []


# Standard input, named by "-", is read whatever it is: an endless device
# behind it ends at its first block.
@pytest.mark.parametrize("device,words", [("/dev/zero", "-:1:1: not a text file (it holds a NUL byte)"),
                                          ("/dev/urandom", "not a text file")])
def test_an_endless_device_as_standard_input_ends_at_its_first_block(device, words):
    with open(device, "rb") as endless:
        p = subprocess.run([TOOL, "fit", "-"], stdin=endless, capture_output=True, text=True, timeout=60)
    assert p.returncode == 2 and words in p.stderr and p.stdout == ""


def test_a_pipe_and_standard_input_are_read(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    writer = subprocess.Popen(["sh", "-c", f"cat > '{fifo}'"], stdin=subprocess.PIPE)
    p = subprocess.Popen([TOOL, "fit", "--json", fifo], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    writer.communicate(DATA.encode())
    from_fifo, errors = p.communicate(timeout=60)
    assert p.returncode in (0, 1), errors
    from_stdin = subprocess.run([TOOL, "fit", "--json", "-"], input=DATA, capture_output=True, text=True, timeout=60)
    assert from_stdin.returncode == p.returncode, from_stdin.stderr
    normal = run("fit", "--json", _file(tmp_path, "data.csv", DATA))
    strip = lambda line: line.split('"file"')[0]  # the same fit whatever the file's name
    assert strip(from_fifo) == strip(normal.stdout) == strip(from_stdin.stdout)


# What a row costs counts its share of the fit: a long record that would not
# fit in the limit does when --decimate thins it.
def test_a_record_too_long_for_the_limit_is_refused_unless_decimated(tmp_path):
    data = _file(tmp_path, "data.csv", "u,y\n" + ROWS * 40)  # 16000 rows, 330 KiB
    p = run("fit", data, "--max-memory", "3M")
    assert p.returncode == 2
    assert "data.csv: the file is 330 KiB (338404 bytes), about 16" in p.stderr
    assert "more than the memory limit of 3.00 MiB (set by --max-memory 3M); stopped after 64.0 KiB" in p.stderr
    assert run("fit", data, "--max-memory", "3M", "--decimate", "8", "--delay", "0").returncode in (0, 1)


def test_simulate_refuses_a_record_it_could_not_hold():
    p = run("simulate", "--params", "0.1,0.2,-0.9", "--n", 2147483647)
    assert p.returncode == 2 and p.stdout == ""
    assert "--n 2147483647: the simulation and its table need about 256 GiB, more than the memory limit of" in p.stderr
    p = run("simulate", "--params", "0.1,0.2,-0.9", "--n", 100000, "--max-memory", "1M")
    assert p.returncode == 2 and "need about 12.2 MiB, more than the memory limit of 1.00 MiB" in p.stderr


# The temporary file's name is short: a target of 248 to 255 bytes (the
# longest name a file system takes) is written like any other.
@pytest.mark.parametrize("length", [248, 251, 255])
def test_the_longest_names_are_written(tmp_path, length):
    data = _file(tmp_path, "data.csv", DATA)
    name = "t" * (length - 4) + ".csv"
    p = run("fit", data, "--save", tmp_path / name)
    assert p.returncode in (0, 1), p.stderr
    assert "model,residual" in (tmp_path / name).read_text().splitlines()[0]
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["data.csv", name])


def _fit_stopped_mid_way(tmp_path, arguments):
    """Starts a fit, stops it at its first progress line (the outputs were
    checked by then, and nothing is written yet); returns the process."""
    p = subprocess.Popen([TOOL, "fit", "-v", *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    for line in p.stderr:
        if "iteration" in line:
            p.send_signal(signal.SIGSTOP)
            return p
    pytest.fail("the fit printed no progress line: " + p.communicate()[0])


# The swap of an output for a link to the input while the fit runs: the
# input keeps its bytes and the run says why it wrote nothing.
@pytest.mark.parametrize("swap", ["link to the input", "input moved there"])
def test_an_input_swapped_in_as_the_output_during_the_fit_is_not_written_over(tmp_path, swap):
    data = _file(tmp_path, "in.csv", "u,y\n" + ROWS * 10)
    original = data.read_bytes()
    out = tmp_path / "out.csv"
    p = _fit_stopped_mid_way(tmp_path, [data, "--save", out, "--threads", 1])
    if swap == "link to the input":
        os.symlink(data, out)
    else:
        os.rename(data, out)
        data = out
    p.send_signal(signal.SIGCONT)
    _, errors = p.communicate(timeout=60)
    assert p.returncode == 2, errors
    assert data.read_bytes() == original
    assert "--save " + str(out) + ": cannot write it: it leads to the input data file" in errors
    assert "refusing to write over it, nothing was written" in errors
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".tf1-")]


# A link to another file that appeared as the output during the fit is
# replaced by the table; the file it named is left alone.
def test_a_link_that_appeared_during_the_fit_is_replaced_not_followed(tmp_path):
    data = _file(tmp_path, "in.csv", "u,y\n" + ROWS * 10)
    other = _file(tmp_path, "other.txt", "keep\n")
    out = tmp_path / "out.csv"
    p = _fit_stopped_mid_way(tmp_path, [data, "--save", out, "--threads", 1])
    os.symlink(other, out)
    p.send_signal(signal.SIGCONT)
    _, errors = p.communicate(timeout=60)
    assert p.returncode in (0, 1), errors
    assert other.read_text() == "keep\n"
    assert not out.is_symlink() and "model,residual" in out.read_text().splitlines()[0]


# The folder of an output is the one checked, even when its path leads
# elsewhere by the time of the write.
def test_the_output_goes_to_the_folder_that_was_checked(tmp_path):
    data = _file(tmp_path, "in.csv", "u,y\n" + ROWS * 10)
    (tmp_path / "a").mkdir()
    p = _fit_stopped_mid_way(tmp_path, [data, "--save", tmp_path / "a" / "out.csv", "--threads", 1])
    os.rename(tmp_path / "a", tmp_path / "b")
    os.symlink(tmp_path, tmp_path / "a")  # a/out.csv would now be in the test's folder itself
    p.send_signal(signal.SIGCONT)
    _, errors = p.communicate(timeout=60)
    assert p.returncode in (0, 1), errors
    assert (tmp_path / "b" / "out.csv").exists() and not (tmp_path / "out.csv").exists()


# Ended by a signal while it works: no temporary file is left behind.
@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
def test_a_run_ended_by_a_signal_leaves_no_temporary_file(tmp_path, sig):
    data = _file(tmp_path, "in.csv", "u,y\n" + ROWS * 10)
    p = _fit_stopped_mid_way(tmp_path, [data, "--save", tmp_path / "out.csv", "--threads", 1])
    p.send_signal(sig)
    p.send_signal(signal.SIGCONT)
    p.communicate(timeout=60)
    assert p.returncode == -sig
    assert sorted(os.listdir(tmp_path)) == ["in.csv"]


# Where the system refuses memory the limit allowed, the message says what
# was too big, never a bare std::bad_alloc.
def test_memory_the_system_refuses_is_said_with_what_was_too_big(tmp_path):
    import resource
    data = _file(tmp_path, "long.csv", "u,y\n" + ROWS * 1000)  # 400,000 rows

    def small_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (120 * 2 ** 20, 120 * 2 ** 20))

    p = subprocess.run([TOOL, "fit", data, "--max-memory", "100G"], capture_output=True, text=True, timeout=120,
                       preexec_fn=small_address_space)
    if "Sanitizer" in p.stderr:
        pytest.skip("the sanitizers need more address space than the limit")
    assert p.returncode == 2, p.stderr
    assert "long.csv: the system has not enough memory to fit 400000 samples (about" in p.stderr
    assert "bad_alloc" not in p.stderr and p.stdout == ""


# A second file that cannot be read is said before the fit, not after it.
def test_a_validation_device_is_refused_before_the_fit(tmp_path):
    p = run("fit", _file(tmp_path, "data.csv", DATA), "--validate", "/dev/zero", "-v")
    assert p.returncode == 2 and "/dev/zero: cannot read the file: it is a character device" in p.stderr
    assert "iteration" not in p.stderr


# Endless text through a pipe ends once its rows would pass the limit.
def test_endless_text_through_a_pipe_ends_at_the_limit():
    yes = subprocess.Popen(["yes", "1,2"], stdout=subprocess.PIPE)
    p = subprocess.run([TOOL, "fit", "-", "--max-memory", "10M"], stdin=yes.stdout, capture_output=True, text=True,
                       timeout=60)
    yes.stdout.close()
    yes.kill()
    yes.wait()
    assert p.returncode == 2 and p.stdout == ""
    assert "-: about " in p.stderr and "rows: reading and fitting them need about" in p.stderr
    assert "more than the memory limit of 10.0 MiB (set by --max-memory 10M); stopped after" in p.stderr
