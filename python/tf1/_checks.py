"""Checks of everything that reaches the plug-in from Python."""
import numpy as np

_MAX_SAMPLES = 2**31 - 1  # the plug-in's sample count is a 32-bit integer


def float_vector(value, name, max_size=None, missing=False):
    """A 1-D contiguous float64 array of finite values (copied only if it must be),
    or NaN where missing allows a missing value (a fit's y, as an empty cell of a file).
    max_size is checked on the array as given, before any copy is made."""
    try:
        array = np.asarray(value)
    except Exception as e:  # ragged nested sequences and the like
        raise TypeError(f"{name} must be a 1-D array of numbers: {e}") from None
    if array.dtype == object or not (np.issubdtype(array.dtype, np.number) or array.dtype == np.bool_):
        raise TypeError(f"{name} must be a 1-D array of numbers, not of {array.dtype}")
    if np.iscomplexobj(array):
        raise TypeError(f"{name} must be real, not complex")
    if array.ndim != 1:
        raise ValueError(f"{name} must be a 1-D array, got {array.ndim}-D with shape {array.shape}")
    if max_size is not None and array.size > max_size:
        raise ValueError(f"{name} holds {array.size} samples; the plug-in takes at most {max_size}")
    array = np.ascontiguousarray(array, dtype=np.float64)
    allowed = np.isfinite(array) | np.isnan(array) if missing else np.isfinite(array)
    if not np.all(allowed):
        bad = int(np.flatnonzero(~allowed)[0])
        kind = "a number or NaN (missing)" if missing else "finite"
        raise ValueError(f"{name} must be {kind}: element {bad} is {array[bad]}")
    return array


def parameters(params):
    p = float_vector(params, "params")
    if p.size not in (2, 3):
        raise ValueError(f"params must hold 2 values (b0, a1) or 3 values (b0, b1, a1), got {p.size}")
    return p


def series(u, name="u", min_samples=1, missing=False):
    s = float_vector(u, name, max_size=_MAX_SAMPLES, missing=missing)
    if s.size < min_samples:
        least = "one sample" if min_samples == 1 else f"{min_samples} samples"
        raise ValueError(f"{name} must hold at least {least}, got {s.size}")
    return s


def same_length(u, y):
    if u.size != y.size:
        raise ValueError(f"u and y must have the same length, got {u.size} and {y.size}")
