#!/usr/bin/env python3
"""What a user would write instead of `tf1 fit`: the same output-error model,
y_k = -a1 y_(k-1) + b0 u_(k-d) + b1 u_(k-d-1) from rest, fitted by scipy's
Levenberg-Marquardt on lfilter's simulation (O(n) an evaluation), from the
equation-error least-squares start.  Prints the estimate as JSON.

    /usr/bin/python3 bench/scipy_fit.py FILE DELAY
"""
import json
import sys

import numpy as np
from scipy.optimize import least_squares
from scipy.signal import lfilter


def main():
    path, delay = sys.argv[1], int(sys.argv[2])
    data = np.loadtxt(path, delimiter=",", skiprows=1)
    u = np.concatenate([np.zeros(delay), data[:, 0]])[: len(data)]
    y = data[:, 1]

    def residual(p):
        return lfilter([p[0], p[1]], [1.0, p[2]], u) - y

    # Equation error: y_k = b0 u_k + b1 u_(k-1) - a1 y_(k-1).
    phi = np.column_stack([u[1:], u[:-1], -y[:-1]])
    start = np.linalg.lstsq(phi, y[1:], rcond=None)[0]
    fit = least_squares(residual, start, method="lm", xtol=1e-12, ftol=1e-12)
    print(json.dumps({"params": {"b0": fit.x[0], "b1": fit.x[1], "a1": fit.x[2]},
                      "rss": float(fit.fun @ fit.fun), "evaluations": int(fit.nfev)}))


if __name__ == "__main__":
    main()
