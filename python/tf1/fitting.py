"""Output-error fit of the model, with the uncertainty of the estimate.

The fit is made by the tf1 engine, the same code that runs `tf1 fit`: the
start, the Levenberg-Marquardt fit through the plug-in, the statistics and
the verdicts.  The result holds exactly the numbers of `tf1 fit --json` for
the same data and options.
"""
import collections
import ctypes
import json
import math
import os
import warnings

import numpy as np

from . import _checks, _engine

_NAMES = {2: ("b0", "a1"), 3: ("b0", "b1", "a1")}


class FitWarning(UserWarning):
    """What the engine warns of during a fit: a fit that will take long (with
    the decimation that would shorten it), an unstable start reflected inside
    the unit circle."""


# One iteration of a fit, as passed to fit(..., progress=f): the phase
# ("reading" the file, "decimation": the factor, "delay screen": candidate
# delays fitted so far on the difference equation, "start": the iterations
# of the start's fit on it, "fit": through the plug-in), Jacobian
# evaluations so far, the RSS in the data's units, residual
# evaluations so far and the seconds since the phase started.
FitProgress = collections.namedtuple("FitProgress", "phase iteration rss evaluations seconds")

def _option_text(name, value):
    """An option value as the command line would spell it.  repr() of a
    float reads back as the same double, so nothing is rounded on the way."""
    # A flag (decimal_comma=True) as the engine reads it; for any other
    # option the engine refuses the text with the option's own message.
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, (str, bytes)) or hasattr(value, "__fspath__"):
        return str(value if not isinstance(value, bytes) else value.decode())
    if np.ndim(value) == 1:
        return ",".join(_option_text(name, v) for v in value)
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        return repr(float(value))
    raise TypeError(f"{name} must be a number, a list of numbers or text, not {type(value).__name__}")


def _vector(values, names):
    return None if values is None else np.array([values[k] for k in names], dtype=float)


def _number(x):
    return math.nan if x is None else float(x)


class FitResult:
    """The estimate and what is known of it.

    `report` is the engine's JSON report as a dict (the object that
    `tf1 fit --json` prints); the attributes below are views of it, with the
    parameter-keyed values as arrays in the order of `names`.  Values the
    report gives as null (not computable) are NaN here; the reason is in
    `report`.
    """

    def __init__(self, handle, report, text, model_output, residual, warned=()):
        self._handle = handle
        self.report = report
        self.warnings = list(warned)  # the messages issued as FitWarning
        self.text = text
        self.model_output = model_output
        self.residual = residual
        self.names = _NAMES[report["form"]]
        self.params = _vector(report["params"], self.names)
        self.stderr = _vector(report["stderr"], self.names) if report["stderr"] is not None else None
        self.covariance = np.array(report["covariance"], dtype=float) if report["covariance"] is not None else None
        robust = report.get("robust_stderr")
        self.robust_stderr = _vector(robust, self.names) if robust is not None else None  # Newey-West
        self.initial = _vector(report["initial"], self.names)
        self.n = report["n"]
        for key in ("rss", "mse", "rms", "fit_percent", "fpe", "aic", "aicc", "bic", "pole", "dc_gain"):
            setattr(self, key, _number(report.get(key)))
        self.stable = report["stable"]
        self.status = report["status"]
        self.message = report["message"]
        self.iterations = report["iterations"]
        self.nfev = report["evaluations"]["residual"]
        self.njev = report["evaluations"]["jacobian"]

    @property
    def converged(self):
        return self.status == "converged"

    def write_table(self, path):
        """Writes the per-sample table (u, y, model, residual) as `tf1 fit --save` does."""
        _engine.write(self._handle, "save", path)

    def write_plot(self, path):
        """Writes the SVG picture as `tf1 fit --plot` does."""
        _engine.write(self._handle, "plot", path)

    def write_report(self, path):
        """Writes the self-contained HTML page as `tf1 fit --report` does."""
        _engine.write(self._handle, "report", path)

    def __repr__(self):
        return self.text


def fit(u, y, form=3, progress=None, **options):
    """Fits (b0 + b1 q^-1)/(1 + a1 q^-1) to input u and output y.
    A NaN in y is a missing value, as an empty cell of a data file: its
    sample still drives the model through u and is left out of the fit.

    Every keyword argument is an option of `tf1 fit`, named without the
    dashes and with "_" for "-" (max_iter for --max-iter): form 2 for
    (b0, a1) with b1 = 0, 3 for (b0, b1, a1); init the starting point
    (default the equation-error / instrumental-variable estimate); center
    "none", "mean" or "initial"; detrend the same or "linear" (a straight
    line removed); decimate K or "auto" (zero-phase low-pass and every K-th
    sample of a long record); ts the sample time in seconds; max_iter the
    iteration limit; tol ftol = xtol; validate the path of a second data file
    to apply the estimate to; unstable "reflect" (default) or "allow" for an
    unstable pole of the automatic start; max_memory the memory the fit may
    take ("512M", "16G"; default half of this computer's memory).  None means not given.  The engine checks every
    value: a bad one raises ValueError with its message; a fit that stops
    without converging returns a result whose `converged` is False.

    progress, if given, is called with a FitProgress once per iteration while
    the fit runs.  What the engine warns of is issued as a FitWarning once
    the fit returns; nothing is printed.
    """
    u = _checks.series(u, "u")
    # NaN in y is a missing value, as an empty or NA cell of a data file.
    y = _checks.series(y, "y", missing=True)
    _checks.same_length(u, y)
    given, report_progress = _given(form, options, progress)
    _, handle, said = _engine.fit_series(given, u, y, report_progress)
    for _kind, message in said:
        warnings.warn(message, FitWarning, stacklevel=2)
    return _result(handle, said)


def fit_file(path, form=3, progress=None, **options):
    """Fits the model to a data file as `tf1 fit FILE` does: the columns u
    and y (or as u=, y= name them), the sample time from the file's time
    column (t, time, or time=COL; seconds or ISO 8601 date-times) unless ts
    is given, numbers with a decimal comma with decimal_comma=True.  The
    keywords, progress and warnings are those of fit(); the report's file
    is `path`, and the writers never write over it."""
    given, report_progress = _given(form, options, progress)
    _, handle, said = _engine.fit_file(given, path, report_progress)
    for _kind, message in said:
        warnings.warn(message, FitWarning, stacklevel=2)
    return _result(handle, said)


def fit_joint(records, form=3, progress=None, **options):
    """Fits one model to several records of one plant, as `tf1 fit A B
    --joint` does: one (b0, b1, a1) and one delay for all, an operating
    point per record, each record simulated from its own rest.  records:
    data file paths, or (u, y) pairs of series (named "record 1", ...), or
    both (the files come first in the report's records).  The keywords,
    progress and warnings are those of fit(); the report's "records" give
    each record's operating point, fit and residual tests."""
    records = list(records)
    if len(records) < 2:
        raise ValueError(f"a joint fit takes two or more records, got {len(records)}")
    given, report_progress = _given(form, options, progress)
    given["joint"] = "true"
    prepared = []
    for i, r in enumerate(records):
        if isinstance(r, (tuple, list)):
            if len(r) != 2:
                raise ValueError(f"record {i + 1}: a series is a (u, y) pair")
            u, y = _checks.series(r[0], "u"), _checks.series(r[1], "y")
            _checks.same_length(u, y)
            prepared.append((f"record {i + 1}", u, y))
        else:
            prepared.append(os.fspath(r))
    _, handle, said = _engine.fit_records(given, prepared, report_progress)
    for _kind, message in said:
        warnings.warn(message, FitWarning, stacklevel=2)
    return _result(handle, said)


def _given(form, options, progress):
    """The engine's options as text, and the progress callback it calls."""
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable, not {type(progress).__name__}")
    # Entries of the engine's options that the binding fills itself: the
    # plug-in is the one TF1_LIBRARY or the package names, the data "data".
    for reserved in ("plugin", "name"):
        if reserved in options:
            raise ValueError(f"unknown option {reserved}")
    options = dict(options, form=form)
    # Keywords are the engine's option names with "_" for "-"; the engine
    # refuses any other name with the list of its options.
    names = _keyword_names()
    given = {names.get(k, k): _option_text(k, v) for k, v in options.items() if v is not None}
    return given, None if progress is None else (lambda *fields: progress(FitProgress(*fields)))


_keywords = None


def _keyword_names():
    """keyword -> the option's name in the engine's table (max_iter -> max-iter)."""
    global _keywords
    if _keywords is None:
        _keywords = {o["name"].replace("-", "_"): o["name"] for o in _engine.option_table()}
    return _keywords


def option_table():
    """The options fit() and fit_file() take, from the engine's own table:
    one dict per option with "keyword" (the name to pass), "name" (the
    command's, without dashes), "kind" (flag, choice, integer, number,
    list, column, file, text), "value", "default", "words", "help" and, for
    numbers, "low", "high", "low_open", "high_open"."""
    return [dict(o, keyword=o["name"].replace("-", "_")) for o in _engine.option_table()]


def _result(handle, said):
    e = _engine.engine()
    # NULL texts: the engine could not have the memory for them.
    json_text, text = e.fit_json(handle.address), e.fit_text(handle.address)
    if not json_text or not text:
        e.free(json_text)
        e.free(text)
        raise MemoryError("the engine could not make the fit's report (out of memory)")
    report = json.loads(e.take_text(json_text))
    text = e.take_text(text)
    n = e.fit_size(handle.address)
    model_output, residual = np.empty(n), np.empty(n)
    c_double_p = ctypes.POINTER(ctypes.c_double)
    e.fit_samples(handle.address, model_output.ctypes.data_as(c_double_p), residual.ctypes.data_as(c_double_p))
    return FitResult(handle, report, text, model_output, residual, [message for _kind, message in said])
