"""Loading the plug-in and calling its two functions by name."""
import ctypes
import sys
import threading

import numpy as np

from ._locate import locate

_NAME = "tf1.dll" if sys.platform == "win32" else "libtf1.so"
_lock = threading.Lock()
_loaded = None


def library_path():
    """The path of the plug-in this package loads (or would load)."""
    return locate(_NAME, "TF1_LIBRARY", "tf1 plug-in")


class _Plugin:
    def __init__(self, path):
        # The absolute path, so that the loader never searches for the name.
        self.path = path
        self.library = ctypes.CDLL(str(path))
        pointer = ctypes.c_void_p
        signature = [pointer] * 5
        try:
            self.residual = self.library.dllfunc1
            self.jacobian = self.library.dlldfunc1
        except AttributeError as e:
            raise OSError(f"the plug-in {path} lacks a function: {e}") from None
        for fn in (self.residual, self.jacobian):
            fn.argtypes = signature
            fn.restype = None


def plugin():
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _Plugin(library_path())
        return _loaded


def _address(array):
    return array.ctypes.data_as(ctypes.c_void_p)


def call(function, params, data, out):
    """Calls dllfunc1 or dlldfunc1 with contiguous float64 arrays.

    ctypes releases the interpreter lock for the call, so calls on separate
    data blocks run in parallel from several threads.
    """
    n = data.size // 3
    nobs = np.array([n], dtype=np.int32)
    npar = np.array([params.size], dtype=np.int32)
    fn = plugin().residual if function == "residual" else plugin().jacobian
    fn(_address(nobs), _address(npar), _address(params), _address(data), _address(out))
