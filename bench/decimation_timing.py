#!/usr/bin/env python3
"""Prints the fit time of a long oversampled record, undecimated and with
--decimate auto, and the continuous-time estimates of both.

    TF1_LIBRARY=build/default/bin/libtf1.so TF1_ENGINE=build/default/bin/libtf1engine.so \
        /usr/bin/python3 bench/decimation_timing.py [N ...]

The record: K e^(-theta s) / (tau s + 1) with K = 2, tau = 2000 samples,
theta = 7.3 samples, driven by random steps held 500 samples, sampled by
the exact zero-order-hold formula, plus white noise of 0.05.
"""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import tf1  # noqa: E402

TS, GAIN, TAU, THETA = 0.001, 2.0, 2000.0, 7.3


def record(n, seed=1):
    rng = np.random.default_rng(seed)
    u = np.repeat(np.where(rng.random(n // 500 + 1) < 0.5, -1.0, 1.0), 500)[:n]
    d, f = int(THETA), THETA - int(THETA)
    a, c = np.exp(-1 / TAU), np.exp(-(1 - f) / TAU)
    past = np.concatenate([np.zeros(d + 1), u])
    y = np.zeros(n)
    for k in range(n - 1):
        y[k + 1] = a * y[k] + GAIN * ((1 - c) * past[k + 1] + (c - a) * past[k])
    return u, y + 0.05 * rng.standard_normal(n)


def timed(u, y, **options):
    start = time.perf_counter()
    r = tf1.fit(u, y, ts=TS, **options)
    return time.perf_counter() - start, r


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [20000, 50000, 100000]
    print(f"true: gain {GAIN}, time constant {TAU * TS:.4g} s, dead time {THETA * TS:.4g} s")
    print(f"{'n':>8} {'undecimated s':>14} {'decimated s':>12} {'K':>4} {'kept':>6} {'speed-up':>9}"
          f"   gain / time constant (undecimated; decimated)")
    for n in sizes:
        u, y = record(n)
        t_full, full = timed(u, y)
        t_dec, dec = timed(u, y, decimate="auto")
        d = dec.report["decimation"]
        print(f"{n:>8} {t_full:>14.3f} {t_dec:>12.4f} {d['factor']:>4} {d['kept']:>6} {t_full / t_dec:>9.0f}"
              f"   {full.dc_gain:.4f} / {full.report['time_constant']:.4f} s; "
              f"{dec.dc_gain:.4f} / {dec.report['time_constant']:.4f} s")


if __name__ == "__main__":
    main()
