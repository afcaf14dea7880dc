"""The tf1 plug-in for Python.

The first-order discrete-time transfer function (b0 + b1 q^-1) / (1 + a1 q^-1)
through the tf1 plug-in, called by name exactly as a host calls it:

- ``residual(params, u, y)``: model output minus y, one value per sample;
- ``jacobian(params, u)``: its analytic Jacobian, shape (n, p);
- ``fit(u, y, form=3, ...)``: an output-error fit with standard deviations,
  fit percentage, information criteria and residual tests, made by the tf1
  engine that also runs the ``tf1 fit`` command, with the same numbers;
- ``fit_file(path, ...)``: the same for a data file, read as ``tf1 fit`` reads it;
- ``fit_joint(records, ...)``: one model fitted to several records (files or
  (u, y) pairs), an operating point per record, as ``tf1 fit --joint``;
- ``option_table()``: the keywords they take, with kinds, ranges and defaults.

The form follows ``len(params)``: (b0, a1) with b1 = 0, or (b0, b1, a1).
The plug-in is the file named by the environment variable TF1_LIBRARY, else
the one shipped inside this package, else the one in the build tree, else
the one installed with this package (cmake --install, the Debian package);
the engine (libtf1engine.so) is found the same way, TF1_ENGINE first.
"""
from ._engine import engine_path
from ._plugin import library_path
from .fitting import FitProgress, FitResult, FitWarning, fit, fit_file, fit_joint, option_table
from .model import jacobian, residual, simulate

__all__ = ["residual", "jacobian", "simulate", "fit", "fit_file", "fit_joint", "FitResult", "FitProgress", "FitWarning", "library_path",
           "engine_path", "option_table"]
__version__ = "1.0.0"
