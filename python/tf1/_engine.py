"""Loading the fitting engine (libtf1engine) and calling its C interface.

The engine is the one that runs the `tf1` command, so a fit from Python
gives the command's numbers bit for bit.  It is found like the plug-in:
the file named by TF1_ENGINE, else the one shipped inside this package,
else the one in the build tree, else the installed one.
"""
import ctypes
import json
import os
import sys
import threading

from ._locate import locate
from ._plugin import library_path

_NAME = "tf1engine.dll" if sys.platform == "win32" else "libtf1engine.so"
_lock = threading.Lock()
_loaded = None

OK, NOT_CONVERGED, INPUT_ERROR, PLUGIN_ERROR = 0, 1, 2, 3


class _Progress(ctypes.Structure):
    _fields_ = [("phase", ctypes.c_char_p), ("iteration", ctypes.c_int), ("rss", ctypes.c_double),
                ("residual_evaluations", ctypes.c_int), ("seconds", ctypes.c_double)]


_PROGRESS = ctypes.CFUNCTYPE(None, ctypes.POINTER(_Progress), ctypes.c_void_p)
_WARNING = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)


class _Callbacks(ctypes.Structure):
    _fields_ = [("progress", _PROGRESS), ("warning", _WARNING)]


_REQUEST_VERSION = 2


class _Record(ctypes.Structure):
    """tf1_engine.h's tf1e_record: a further record of a joint fit."""
    _fields_ = [("file", ctypes.c_char_p), ("u", ctypes.POINTER(ctypes.c_double)),
                ("y", ctypes.POINTER(ctypes.c_double)), ("n", ctypes.c_size_t), ("name", ctypes.c_char_p)]


class _Request(ctypes.Structure):
    """tf1_engine.h's tf1e_request, version 2."""
    _fields_ = [("version", ctypes.c_int), ("options", ctypes.c_char_p), ("file", ctypes.c_char_p),
                ("u", ctypes.POINTER(ctypes.c_double)), ("y", ctypes.POINTER(ctypes.c_double)),
                ("n", ctypes.c_size_t), ("callbacks", ctypes.POINTER(_Callbacks)), ("user", ctypes.c_void_p),
                ("more", ctypes.POINTER(_Record)), ("more_count", ctypes.c_size_t)]


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("kind", ctypes.c_int), ("option", ctypes.c_char_p),
                ("message", ctypes.c_void_p)]


def engine_path():
    """The path of the engine this package loads (or would load)."""
    return locate(_NAME, "TF1_ENGINE", "tf1 engine")


class _Engine:
    def __init__(self, path):
        # ctypes.CDLL releases the interpreter lock during each call, so fits
        # in several threads run in parallel.
        self.library = ctypes.CDLL(str(path))
        lib = self.library
        c_double_p = ctypes.POINTER(ctypes.c_double)
        self.fit = lib.tf1e_fit
        self.fit.argtypes = [ctypes.POINTER(_Request), ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_Error)]
        self.fit.restype = ctypes.c_int
        self.option_table = lib.tf1e_option_table
        self.option_table.restype = ctypes.c_void_p
        # The calls before tf1e_fit, kept for this release (deprecated).
        c_double_p = ctypes.POINTER(ctypes.c_double)
        self.fit_series = lib.tf1e_fit_series
        self.fit_series.argtypes = [ctypes.c_char_p, c_double_p, c_double_p, ctypes.c_size_t,
                                    ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]
        self.fit_series.restype = ctypes.c_int
        self.fit_series_ex = lib.tf1e_fit_series_ex
        self.fit_series_ex.argtypes = [ctypes.c_char_p, c_double_p, c_double_p, ctypes.c_size_t,
                                       ctypes.POINTER(_Callbacks), ctypes.c_void_p,
                                       ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]
        self.fit_series_ex.restype = ctypes.c_int
        self.fit_file = lib.tf1e_fit_file
        self.fit_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_Callbacks), ctypes.c_void_p,
                                  ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]
        self.fit_file.restype = ctypes.c_int
        for name in ("tf1e_fit_json", "tf1e_fit_text"):
            fn = getattr(lib, name)
            fn.argtypes = [ctypes.c_void_p]
            fn.restype = ctypes.c_void_p
        self.fit_json, self.fit_text = lib.tf1e_fit_json, lib.tf1e_fit_text
        self.fit_size = lib.tf1e_fit_size
        self.fit_size.argtypes = [ctypes.c_void_p]
        self.fit_size.restype = ctypes.c_size_t
        self.fit_samples = lib.tf1e_fit_samples
        self.fit_samples.argtypes = [ctypes.c_void_p, c_double_p, c_double_p]
        self.fit_samples.restype = None
        self.fit_write = lib.tf1e_fit_write
        self.fit_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
        self.fit_write.restype = ctypes.c_int
        self.fit_free = lib.tf1e_fit_free
        self.fit_free.argtypes = [ctypes.c_void_p]
        self.fit_free.restype = None
        self.free = lib.tf1e_free
        self.free.argtypes = [ctypes.c_void_p]
        self.free.restype = None
        self.version = lib.tf1e_version
        self.version.restype = ctypes.c_char_p

    def take_text(self, address):
        """The engine's string at `address`, freed after copying."""
        if not address:
            return ""
        try:
            return ctypes.string_at(address).decode("utf-8", errors="replace")
        finally:
            self.free(address)


def engine():
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _Engine(engine_path())
        return _loaded


def option_table():
    """The engine's table of fit options: a list of dicts with "name",
    "kind", "value", "default", "words", "help" and, for numbers, the range."""
    e = engine()
    return json.loads(e.take_text(e.option_table()))


def raise_for(code, error_text, option=None):
    """OSError for the plug-in, else ValueError; `option` is the option the
    error is about (its name with "_" for "-"), or None."""
    error = OSError(error_text) if code == PLUGIN_ERROR else ValueError(error_text)
    error.option = option.replace("-", "_") if option else None
    raise error


class FitHandle:
    """Owns one engine fit; frees it when collected."""

    def __init__(self, address):
        self._engine = engine()
        self.address = address

    def __del__(self):
        if getattr(self, "address", None):
            self._engine.fit_free(self.address)
            self.address = None


def fit_series(options, u, y, progress=None):
    """Runs the engine's fit of u and y; see _run."""
    c_double_p = ctypes.POINTER(ctypes.c_double)
    return _run(lambda text, callbacks: _Request(_REQUEST_VERSION, text, None, u.ctypes.data_as(c_double_p),
                                                 y.ctypes.data_as(c_double_p), u.size, callbacks, None),
                options, progress)


def fit_file(options, path, progress=None):
    """Runs the engine's fit of a data file, read as `tf1 fit` reads it; see _run."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:  # the engine would read the path up to the NUL: another file
        raise ValueError(f"{path!r}: a path cannot hold a NUL character")
    return _run(lambda text, callbacks: _Request(_REQUEST_VERSION, text, encoded, None, None, 0, callbacks, None),
                options, progress)


def fit_records(options, records, progress=None):
    """Runs the engine's joint fit of several records, each a path or a
    (name, u, y) triple of float64 arrays; see _run."""
    c_double_p = ctypes.POINTER(ctypes.c_double)

    def record(r):
        if isinstance(r, tuple):
            name, u, y = r
            return _Record(None, u.ctypes.data_as(c_double_p), y.ctypes.data_as(c_double_p), u.size, name.encode())
        encoded = os.fsencode(r)
        if b"\0" in encoded:
            raise ValueError(f"{r!r}: a path cannot hold a NUL character")
        return _Record(encoded, None, None, 0, None)

    first, *rest = [record(r) for r in records]
    more = (_Record * len(rest))(*rest)
    return _run(lambda text, callbacks: _Request(_REQUEST_VERSION, text, first.file, first.u, first.y, first.n,
                                                 callbacks, None, more, len(rest)),
                dict(options, name=first.name.decode()) if first.name else options, progress)


def _run(request, options, progress):
    """Runs a fit of request(options, callbacks), a tf1e_request;
    returns (code, FitHandle, warnings).  Raises on errors.

    progress(phase, iteration, rss, evaluations, seconds) is called once per
    iteration, as it starts, while the fit runs; the warnings are returned
    as (kind, message) pairs for the caller to issue once the engine is done
    (an exception cannot cross the engine, so nothing is raised inside it).
    An exception raised by progress stops its calls and is raised here
    after the fit.
    """
    e = engine()
    options = dict(options, plugin=str(library_path()))
    handle = ctypes.c_void_p()
    error = _Error()
    warnings, failed, last = [], [], [None, 0]

    def on_progress(p, _user):
        q = p.contents
        # The engine reports each iteration as it starts and the last one
        # again as the fit stops: the caller hears of each iteration once,
        # phase by phase.
        phase = q.phase.decode()
        if failed or (phase == last[0] and q.iteration <= last[1]):
            return
        last[0], last[1] = phase, q.iteration
        try:
            progress(phase, q.iteration, q.rss, q.residual_evaluations, q.seconds)
        except BaseException as exc:  # raised after the fit, never inside the engine
            failed.append(exc)

    def on_warning(kind, message, _user):
        warnings.append((kind, message.decode("utf-8", errors="replace")))

    callbacks = _Callbacks(_PROGRESS(on_progress) if progress is not None else _PROGRESS(), _WARNING(on_warning))
    text = json.dumps(options).encode()
    call = request(text, ctypes.pointer(callbacks))
    code = e.fit(ctypes.byref(call), ctypes.byref(handle), ctypes.byref(error))
    result = None if code not in (OK, NOT_CONVERGED) else FitHandle(handle.value)
    if failed:
        raise failed[0]
    message = e.take_text(error.message)
    if result is None:
        raise_for(code, message, error.option.decode() if error.option else None)
    return code, result, warnings


def write(handle, kind, path):
    e = engine()
    error = ctypes.c_void_p()
    encoded = os.fsencode(path)
    if b"\0" in encoded:  # the engine would take the path up to the NUL: another file
        raise ValueError(f"{kind} {path!r}: a path cannot hold a NUL character")
    code = e.fit_write(handle.address, kind.encode(), encoded, ctypes.byref(error))
    if code != OK:
        raise_for(code, e.take_text(error.value))
