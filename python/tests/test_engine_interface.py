"""The C interface: its status numbers name the JSON report's statuses, and its
callbacks get the caller's pointer back."""
import ctypes
import json
import os

import numpy as np

import tf1
from tf1 import _engine

U = np.where(np.random.default_rng(1).random(300) < 0.5, -1.0, 1.0)


def test_each_fit_status_number_names_its_json_word():
    lib = _engine.engine().library
    lib.tf1e_fit_status.argtypes = [ctypes.c_void_p]
    lib.tf1e_status_name.restype = ctypes.c_char_p
    y = tf1.simulate((0.5, 0.25, -0.8), U) + 0.05 * np.random.default_rng(2).standard_normal(U.size)
    seen = set()
    for data, options, word in [(y, {}, "converged"), (y, {"max_iter": 1, "init": (0.1, 0.1, -0.2)}, "max_iterations"),
                                (0.5 * U, {}, "rank_deficient")]:  # a pole cancelled by a zero
        r = tf1.fit(U, data, **options)
        code = lib.tf1e_fit_status(r._handle.address)
        assert r.status == word and lib.tf1e_status_name(code).decode() == word
        seen.add(code)
    assert len(seen) == 3
    names = [lib.tf1e_status_name(code) for code in range(11)]
    assert None not in names and len(set(names)) == 11
    assert lib.tf1e_status_name(11) is None and lib.tf1e_status_name(-1) is None


def test_callbacks_get_the_callers_pointer_back():
    e = _engine.engine()
    seen = []
    progress = _engine._PROGRESS(lambda p, user: seen.append(("progress", p.contents.phase, user)))
    warning = _engine._WARNING(lambda kind, message, user: seen.append(("warning", kind, user)))
    callbacks = _engine._Callbacks(progress, warning)
    y = tf1.simulate((0.5, 0.25, -1.05), U)  # an unstable start is reflected: a warning
    options = json.dumps({"plugin": str(tf1.library_path())}).encode()
    handle, error = ctypes.c_void_p(), ctypes.c_void_p()
    c_double_p = ctypes.POINTER(ctypes.c_double)
    code = e.fit_series_ex(options, U.ctypes.data_as(c_double_p), y.ctypes.data_as(c_double_p), U.size,
                           ctypes.byref(callbacks), ctypes.c_void_p(4242), ctypes.byref(handle), ctypes.byref(error))
    assert code in (_engine.OK, _engine.NOT_CONVERGED)
    e.fit_free(handle.value)
    assert ("warning", 2, 4242) in seen  # TF1E_WARNING_REFLECTED_POLE
    assert any(s[0] == "progress" and s[1] == b"fit" and s[2] == 4242 for s in seen)


# After a failed fit the handle is NULL: each call that takes a fit answers
# with its error value instead of reading through it.
def test_each_call_on_a_null_fit_returns_its_error_value(tmp_path):
    e = _engine.engine()
    lib = e.library
    lib.tf1e_fit_status.argtypes = [ctypes.c_void_p]
    handle, error = ctypes.c_void_p(), ctypes.c_void_p()
    c_double_p = ctypes.POINTER(ctypes.c_double)
    code = e.fit_series(b"{}", U.ctypes.data_as(c_double_p), U.ctypes.data_as(c_double_p), U.size,
                        ctypes.byref(handle), ctypes.byref(error))
    assert code == _engine.INPUT_ERROR and handle.value is None
    assert "plug-in is required" in e.take_text(error.value)
    assert e.fit_json(handle.value) is None and e.fit_text(handle.value) is None
    assert e.fit_size(handle.value) == 0
    assert lib.tf1e_fit_status(handle.value) == -1  # TF1E_STATUS_NO_FIT
    out = np.full(3, 7.0)
    e.fit_samples(handle.value, out.ctypes.data_as(c_double_p), None)
    assert list(out) == [7.0, 7.0, 7.0]
    target = tmp_path / "fit.csv"
    for kind in (b"save", b"plot", b"report", None):
        assert e.fit_write(handle.value, kind, os.fsencode(target), ctypes.byref(error)) == _engine.INPUT_ERROR
        assert "NULL" in e.take_text(error.value)
        assert e.fit_write(handle.value, kind, None, None) == _engine.INPUT_ERROR
    assert not target.exists()
    e.fit_free(None)
    e.free(None)
