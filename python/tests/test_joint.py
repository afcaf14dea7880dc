"""tf1.fit_joint: several records of one plant in one fit, through the same
engine as `tf1 fit A B --joint`, and the C interface's request versions."""
import ctypes
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import tf1
from tf1 import _engine

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
FILES = [EXAMPLES / "furnace-step-up.csv", EXAMPLES / "furnace-step-down.csv"]


def _columns(path):
    t, u, y = np.loadtxt(path, delimiter=",", skiprows=1, unpack=True)
    return np.ascontiguousarray(u), np.ascontiguousarray(y)


def test_fit_joint_is_the_commands_joint_fit():
    r = tf1.fit_joint(FILES)
    tool = os.environ.get("TF1_TOOL")
    if not tool:
        pytest.skip("TF1_TOOL is not set")
    line = subprocess.run([tool, "fit", "--json", "--joint", *map(str, FILES)], capture_output=True, text=True,
                          check=True).stdout
    command = json.loads(line)
    assert r.report["params"] == command["params"] and r.report["stderr"] == command["stderr"]
    assert [x["file"] for x in r.report["records"]] == [str(f) for f in FILES]


def test_series_fit_as_their_files_do():
    from_files = tf1.fit_joint(FILES)
    from_arrays = tf1.fit_joint([_columns(f) for f in FILES], ts=2)
    assert from_arrays.report["params"] == from_files.report["params"]
    assert [x["file"] for x in from_arrays.report["records"]] == ["record 1", "record 2"]
    # A file and a series together: the files first.
    mixed = tf1.fit_joint([_columns(FILES[0]), FILES[1]], ts=2)
    assert [x["file"] for x in mixed.report["records"]] == [str(FILES[1]), "record 1"]


@pytest.mark.parametrize("records, message", [
    ([FILES[0]], "two or more records"),
    ([(np.ones(5), np.ones(4)), FILES[0]], "length"),
])
def test_what_fit_joint_refuses(records, message):
    with pytest.raises(ValueError, match=message):
        tf1.fit_joint(records)


class _RequestV1(ctypes.Structure):
    """The request as version 1 laid it out: it ends at `user`."""
    _fields_ = _engine._Request._fields_[:8]


def test_a_version_1_request_is_taken_as_before():
    u, y = _columns(FILES[0])
    c = ctypes.POINTER(ctypes.c_double)
    text = json.dumps({"plugin": str(tf1.library_path()), "ts": "2"}).encode()
    call = _RequestV1(1, text, None, u.ctypes.data_as(c), y.ctypes.data_as(c), u.size, None, None)
    e = _engine.engine()
    handle, error = ctypes.c_void_p(), _engine._Error()
    # Only the old struct's bytes exist: the engine must read no further.
    as_request = ctypes.cast(ctypes.pointer(call), ctypes.POINTER(_engine._Request))
    assert e.fit(as_request, ctypes.byref(handle), ctypes.byref(error)) == _engine.OK
    try:
        report = json.loads(e.take_text(e.fit_json(handle.value)))
    finally:
        e.fit_free(handle.value)
    assert report["params"] == tf1.fit(u, y, ts=2).report["params"] and report["joint"] is False


def test_more_records_without_the_joint_option_are_refused():
    u, y = _columns(FILES[0])
    c = ctypes.POINTER(ctypes.c_double)
    more = (_engine._Record * 1)(_engine._Record(str(FILES[1]).encode(), None, None, 0, None))
    text = json.dumps({"plugin": str(tf1.library_path())}).encode()
    call = _engine._Request(_engine._REQUEST_VERSION, text, None, u.ctypes.data_as(c), y.ctypes.data_as(c), u.size,
                            None, None, more, 1)
    e = _engine.engine()
    handle, error = ctypes.c_void_p(), _engine._Error()
    assert e.fit(ctypes.byref(call), ctypes.byref(handle), ctypes.byref(error)) == _engine.INPUT_ERROR
    assert error.kind == 1 and error.option.decode() == "joint" and not handle.value
    assert "fitted only together" in e.take_text(error.message)
