"""The C interface: its status numbers name the JSON report's statuses, and its
callbacks get the caller's pointer back."""
import ctypes
import json
import os

import numpy as np
import pytest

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
def _request(options, u=None, y=None, path=None):
    c_double_p = ctypes.POINTER(ctypes.c_double)
    text = json.dumps(dict(options, plugin=str(tf1.library_path()))).encode()
    if path is not None:
        return _engine._Request(_engine._REQUEST_VERSION, text, str(path).encode(), None, None, 0, None, None)
    return _engine._Request(_engine._REQUEST_VERSION, text, None, u.ctypes.data_as(c_double_p),
                            y.ctypes.data_as(c_double_p), u.size, None, None)


def _fit_json(e, call):
    handle, error = ctypes.c_void_p(), _engine._Error()
    code = e.fit(ctypes.byref(call), ctypes.byref(handle), ctypes.byref(error))
    assert code in (_engine.OK, _engine.NOT_CONVERGED) and not error.message, e.take_text(error.message)
    try:
        return e.take_text(e.fit_json(handle.value))
    finally:
        e.fit_free(handle.value)


def test_the_deprecated_calls_give_what_tf1e_fit_gives(tmp_path):
    e = _engine.engine()
    y = tf1.simulate((0.5, 0.25, -0.8), U) + 0.05 * np.random.default_rng(3).standard_normal(U.size)
    options = {"delay": "auto", "name": "mine"}
    old_handle, old_error = ctypes.c_void_p(), ctypes.c_void_p()
    c_double_p = ctypes.POINTER(ctypes.c_double)
    text = json.dumps(dict(options, plugin=str(tf1.library_path()))).encode()
    assert e.fit_series(text, U.ctypes.data_as(c_double_p), y.ctypes.data_as(c_double_p), U.size,
                        ctypes.byref(old_handle), ctypes.byref(old_error)) == _engine.OK
    old = e.take_text(e.fit_json(old_handle.value))
    e.fit_free(old_handle.value)
    new = _fit_json(e, _request(options, U, y))
    assert new == old and json.loads(new)["file"] == "mine"

    path = tmp_path / "data.csv"
    path.write_text("u,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(U, y)))
    old_handle = ctypes.c_void_p()
    text = json.dumps({"plugin": str(tf1.library_path())}).encode()
    assert e.fit_file(text, str(path).encode(), None, None, ctypes.byref(old_handle), ctypes.byref(old_error)) == 0
    old = e.take_text(e.fit_json(old_handle.value))
    e.fit_free(old_handle.value)
    assert _fit_json(e, _request({}, path=path)) == old


# options, the call's code, TF1E_ERROR_* kind, the option named (None: none)
ERRORS = [
    ({"tol": "3"}, 2, 1, "tol"),
    ({"tau-c": "-1"}, 2, 1, "tau-c"),
    ({"center": "initial:0"}, 2, 1, "center"),
    ({"init": "1,2"}, 2, 1, "init"),
    ({"delay": "soon"}, 2, 1, "delay"),
    ({"threads": "2"}, 2, 1, "threads"),
    ({"bogus": "1"}, 2, 1, None),
    ({"validate": "/nonexistent/v.csv"}, 2, 2, None),
    ({"plugin": "/nonexistent/libtf1.so"}, 3, 4, None),
]


@pytest.mark.parametrize("options,code,kind,option", ERRORS, ids=[json.dumps(c[0]) for c in ERRORS])
def test_errors_carry_a_code_and_the_options_name(options, code, kind, option):
    e = _engine.engine()
    y = tf1.simulate((0.5, 0.25, -0.8), U)
    call = _request(options, U, y)
    if "plugin" in options:
        call.options = json.dumps(options).encode()
    handle, error = ctypes.c_void_p(), _engine._Error()
    assert e.fit(ctypes.byref(call), ctypes.byref(handle), ctypes.byref(error)) == code
    assert not handle.value and error.code == code and error.kind == kind
    assert (error.option.decode() if error.option else None) == option
    assert e.take_text(error.message)


def test_a_request_of_another_version_is_refused():
    e = _engine.engine()
    call = _request({}, U, U)
    call.version = _engine._REQUEST_VERSION + 1
    handle, error = ctypes.c_void_p(), _engine._Error()
    assert e.fit(ctypes.byref(call), ctypes.byref(handle), ctypes.byref(error)) == _engine.INPUT_ERROR
    assert f"version {call.version}" in e.take_text(error.message) and not handle.value


def _outside(option):
    """Values just outside an option's range, as the table states it."""
    low, high = option["low"], option.get("high")
    step = 1 if option["kind"] == "integer" else 0
    values = [low if option["low_open"] else low - step if step else -abs(low) - 1e-300 if low else -1e-300]
    if high is not None:
        values.append(high if option["high_open"] else high + (step or 1))
    return values


def test_the_table_states_the_ranges_the_engine_checks():
    table = tf1.option_table()
    assert {o["kind"] for o in table} <= {"flag", "choice", "integer", "number", "list", "column", "file", "text"}
    keywords = {o["keyword"]: o for o in table}
    assert keywords["max_iter"]["name"] == "max-iter" and keywords["tau_c"]["kind"] == "number"
    y = tf1.simulate((0.5, 0.25, -0.8), U)
    checked = 0
    for option in table:
        if option["kind"] not in ("number", "integer") or option["name"] == "threads":
            continue
        for value in _outside(option):
            text = str(int(value)) if option["kind"] == "integer" else repr(float(value))
            with pytest.raises(ValueError) as refused:
                tf1.fit(U, y, **{option["keyword"]: text})
            assert refused.value.option == option["keyword"], (option["name"], text, str(refused.value))
            checked += 1
    for option in table:
        if option["kind"] == "choice":
            with pytest.raises(ValueError) as refused:
                tf1.fit(U, y, **{option["keyword"]: "neither"})
            assert refused.value.option == option["keyword"] and "one of " + ", ".join(option["words"]) in str(refused.value)
            checked += 1
    assert checked >= 10
