"""Plug-in calls and engine fits release the interpreter lock while they run.

A pure-Python thread counts ticks, sleeping between them, so it gives the
lock back by itself; the switch interval is made very long, so the main
thread is never made to give it up.  During one long foreign call the
counter then moves only if the call released the lock: with the lock held
(ctypes.PyDLL) it stays exactly where it was.
"""
import ctypes
import json
import sys
import threading
import time

import numpy as np
import pytest

from tf1 import _engine, _plugin


class Ticker:
    def __init__(self):
        self.ticks = 0
        self.running = True
        self.started = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while self.running:
            self.ticks += 1
            self.started.set()
            time.sleep(0.0002)

    def __enter__(self):
        self.interval = sys.getswitchinterval()
        sys.setswitchinterval(1000.0)
        self.thread.start()
        self.started.wait()
        return self

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()
        sys.setswitchinterval(self.interval)


def ticks_during(call):
    with Ticker() as ticker:
        before = ticker.ticks
        call()
        return ticker.ticks - before


def long_plugin_call():
    # The convolution is quadratic in n: a tenth of a second or so, with a
    # pole too slow for the plug-in's band to skip any terms.
    n = 30000
    data = np.concatenate([np.random.default_rng(3).standard_normal(n), np.zeros(2 * n)])
    jac = np.empty(3 * n)
    params = np.array([0.5, 0.25, -0.99999])
    return lambda: _plugin.call("jacobian", params, data, jac)


def long_engine_fit():
    n = 20000
    u = np.random.default_rng(4).standard_normal(n)
    y = np.cos(np.arange(n) * 0.01) + 0.5 * u
    e = _engine.engine()
    options = json.dumps({"plugin": str(_plugin.library_path()), "max-iter": "400"}).encode()
    c_double_p = ctypes.POINTER(ctypes.c_double)
    handle, error = ctypes.c_void_p(), ctypes.c_void_p()

    def call():
        e.fit_series(options, u.ctypes.data_as(c_double_p), y.ctypes.data_as(c_double_p), n, ctypes.byref(handle),
                     ctypes.byref(error))
        if handle.value:
            e.fit_free(handle.value)
        if error.value:
            e.free(error.value)

    return call


@pytest.mark.parametrize("make_call", [long_plugin_call, long_engine_fit], ids=["plugin call", "engine fit"])
def test_python_threads_run_during_a_long_call(make_call):
    call = make_call()
    call()  # loads the libraries and warms up outside the measurement
    assert ticks_during(call) > 0
