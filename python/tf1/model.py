"""The residual vector and its Jacobian, through the plug-in."""
import numpy as np

from . import _checks
from ._plugin import call


def _data_block(u, y=None):
    n = u.size
    data = np.empty(3 * n)
    data[:n] = u
    data[n:2 * n] = 0.0 if y is None else y
    return data


def residual(params, u, y):
    """Model output minus y, one value per sample.

    params: (b0, a1) or (b0, b1, a1); u, y: 1-D series of the same length.
    The caller's arrays are never modified.
    """
    p = _checks.parameters(params)
    u = _checks.series(u, "u")
    y = _checks.series(y, "y")
    _checks.same_length(u, y)
    out = np.empty(u.size)
    call("residual", p, _data_block(u, y), out)
    return out


def simulate(params, u):
    """The model output for input u, from rest."""
    p = _checks.parameters(params)
    u = _checks.series(u, "u")
    out = np.empty(u.size)
    call("residual", p, _data_block(u), out)
    return out


def jacobian(params, u):
    """The Jacobian of the residual vector, shape (n, p).

    Column c is the derivative with respect to params[c].  The result is a
    view of the plug-in's column-major output, not a copy.
    """
    p = _checks.parameters(params)
    u = _checks.series(u, "u")
    out = np.empty(p.size * u.size)
    call("jacobian", p, _data_block(u), out)
    return out.reshape(p.size, u.size).T
