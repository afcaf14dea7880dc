"""Careless calls of the binding: keywords it must not pass on silently,
extreme sample times, and outputs that cannot be made."""
import ctypes
import json
import os

import numpy as np
import pytest

import tf1
from tf1 import _engine, _plugin


@pytest.fixture(scope="module")
def record():
    """A PRBS-driven record of 0.1 + 0.2 q^-1 over 1 - 0.9 q^-1 with a little noise."""
    rng = np.random.default_rng(7)
    u = np.repeat(rng.choice([-1.0, 1.0], 40), 8)
    y = tf1.simulate([0.1, 0.2, -0.9], u) + 0.01 * rng.standard_normal(u.size)
    return u, y


# Keywords that look like options but would be dropped or replaced by the
# binding's own values: refused by name.
@pytest.mark.parametrize("keyword", [{"plugin": "/elsewhere/libtf1.so"}, {"name": "mine"}], ids=lambda k: next(iter(k)))
def test_reserved_keywords_are_refused(record, keyword):
    with pytest.raises(ValueError, match=f"unknown option {next(iter(keyword))}"):
        tf1.fit(*record, **keyword)


@pytest.mark.parametrize("ts", [2.0 ** -1000, 2.0 ** 1000], ids=["tiny ts", "huge ts"])
def test_time_constant_standard_deviation_scales_with_ts(record, ts):
    base, scaled = (tf1.fit(*record, ts=t).report["derived"]["time_constant"] for t in (1.0, ts))
    assert scaled["value"] == base["value"] * ts
    assert scaled["stderr"] == base["stderr"] * ts


# Writers refuse a target whose folder is missing or is a file, with the
# cause, and leave nothing behind.
@pytest.mark.parametrize("writer", ["write_table", "write_plot", "write_report"])
@pytest.mark.parametrize("where,words", [("missing/out", "missing does not exist"), ("afile/out", "afile is not a folder")])
def test_writers_refuse_a_target_without_a_folder(record, tmp_path, writer, where, words):
    (tmp_path / "afile").write_text("keep\n")
    result = tf1.fit(*record)
    with pytest.raises(ValueError, match=words):
        getattr(result, writer)(tmp_path / where)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["afile"]
    assert (tmp_path / "afile").read_text() == "keep\n"


# A NUL in a path would end it early in the engine: another file would be
# read or written.  Refused, and nothing is written at the shorter path.
@pytest.mark.parametrize("writer", ["write_table", "write_plot", "write_report"])
def test_a_path_with_a_nul_is_refused_by_the_writers(record, tmp_path, writer):
    (tmp_path / "data.csv").write_text("precious\n")
    result = tf1.fit(*record)
    with pytest.raises(ValueError, match="cannot hold a NUL character"):
        getattr(result, writer)(str(tmp_path / "data.csv") + "\0.html")
    assert (tmp_path / "data.csv").read_text() == "precious\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["data.csv"]


@pytest.mark.parametrize("option", [{"validate": "{tmp}/five.csv\0.txt"}, {"center": "mean\0"}], ids=lambda o: next(iter(o)))
def test_an_option_with_a_nul_is_refused(record, tmp_path, option):
    (tmp_path / "five.csv").write_text("u,y\n1,2\n3,4\n5,6\n7,8\n9,1\n")
    name, value = next(iter(option.items()))
    with pytest.raises(ValueError, match=f"option {name}: the value cannot hold a NUL character"):
        tf1.fit(*record, **{name: value.format(tmp=tmp_path)})


# Endless devices and folders are refused unopened through the binding too,
# and a record too long for the memory limit before it is fitted.
@pytest.mark.parametrize("path,words", [("/dev/zero", "/dev/zero: cannot read the file: it is a character device"),
                                        ("/dev/urandom", "it is a character device; only regular files and pipes are read"),
                                        ("/", "it is a directory")])
def test_fit_file_refuses_what_is_not_a_file(path, words):
    with pytest.raises(ValueError, match=words):
        tf1.fit_file(path)


def test_a_record_too_long_for_the_memory_limit_is_refused_with_its_size(record):
    u, y = (np.tile(s, 50) for s in record)
    with pytest.raises(ValueError, match=r"data: a fit of 16000 samples needs about .* more than the memory limit of "
                                         r"1\.00 MiB \(set by max_memory='1M'\); nothing was fitted \(decimate shortens"):
        tf1.fit(u, y, max_memory="1M")
    assert tf1.fit(*record, max_memory="1M").n == record[0].size


def test_a_file_too_long_for_the_memory_limit_is_refused_before_it_is_read(tmp_path):
    path = tmp_path / "huge.csv"
    path.write_text("u,y\n1,2\n3,4\n")
    os.truncate(path, 2 ** 31)
    with pytest.raises(ValueError, match=r"the file is 2\.00 GiB \(2147483648 bytes\).*more than the memory limit of "
                                         r"1\.00 GiB \(set by max_memory='1G'\)"):
        tf1.fit_file(path, max_memory="1G")


# Straight through the C interface, past the binding's own checks.
def test_the_c_interface_names_a_non_finite_sample_without_speaking_of_detrending():
    u, y = np.ones(50), np.ones(50)
    u[4] = np.nan
    with pytest.raises(ValueError, match=r"^data: u at sample 5 is not a finite value \(NaN\)$"):
        _engine.fit_series({}, u, y)


def test_the_c_interface_refuses_an_option_given_twice():
    e = _engine.engine()
    handle, error = ctypes.c_void_p(), ctypes.c_void_p()
    u = np.ones(50)
    text = json.dumps({"plugin": str(_plugin.library_path())})[:-1] + ', "form": "3", "form": "2"}'
    pointer = u.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
    code = e.fit_series(text.encode(), pointer, pointer, u.size, ctypes.byref(handle), ctypes.byref(error))
    assert code == _engine.INPUT_ERROR and not handle.value
    assert e.take_text(error.value) == "option form is given twice; give it once"
