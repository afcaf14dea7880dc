#!/usr/bin/env python3
"""Oversampled records with a long dead time through `tf1 fit --decimate auto
--delay auto`: how often the dead-time equivalent and PI settings come out,
how close K, tau and theta come, how often the residual tests fail a correct
model, and the wall time.

    /usr/bin/python3 bench/long_dead_time.py [--tool build/default/bin/tf1] [--records 20] [--n 20000]

The records: K e^(-theta s)/(tau s + 1), K = 2, tau = 20 s, theta = 5.3 s,
sampled at Ts = 0.02 s (1,000 samples per time constant, a dead time of 265
samples), exactly (zero-order hold), from random steps held 10 s, plus
white noise of 0.05; one seed per record.
"""
import argparse
import json
import os
import subprocess
import tempfile
import time

import numpy as np
from scipy.signal import lfilter

GAIN, TAU, THETA, TS = 2.0, 20.0, 5.3, 0.02


def record(n, seed):
    rng = np.random.default_rng(seed)
    u = np.repeat(np.where(rng.random(n // 500 + 1) < 0.5, -1.0, 1.0), 500)[:n]
    a, d = np.exp(-TS / TAU), int(round(THETA / TS))
    x = np.concatenate([np.zeros(d + 1), u])[:n]  # the held input, theta = 265 Ts late
    return u, lfilter([GAIN * (1 - a)], [1.0, -a], x) + 0.05 * rng.standard_normal(n)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default="build/default/bin/tf1")
    ap.add_argument("--records", type=int, default=20)
    ap.add_argument("--n", type=int, default=20000)
    a = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="long-dead-time-")
    files = []
    for seed in range(1, a.records + 1):
        u, y = record(a.n, seed)
        files.append(os.path.join(folder, f"r{seed}.csv"))
        with open(files[-1], "w") as f:
            f.write("u,y\n")
            f.writelines(f"{p!r},{q!r}\n" for p, q in zip(u, y))
    start = time.perf_counter()
    walls = []
    reports = []
    for path in files:  # one process each, as a user runs them
        t = time.perf_counter()
        out = subprocess.run([a.tool, "fit", "--json", "--ts", repr(TS), "--decimate", "auto", "--delay", "auto", path],
                             capture_output=True, text=True)
        walls.append(time.perf_counter() - t)
        reports += [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    total = time.perf_counter() - start
    fopdt = [r["fopdt"] for r in reports if r.get("fopdt")]
    pi = sum(1 for r in reports if r.get("fopdt") and r.get("pi_tuning"))
    white = sum(1 for r in reports if r["residual_tests"]["autocorrelation"]["pass"] is False)
    cross = sum(1 for r in reports if r["residual_tests"]["cross_correlation"]["pass"] is False)
    factors = sorted({r["decimation"]["factor"] for r in reports})
    value = {q: np.array([f[q]["value"] for f in fopdt]) for q in ("gain", "time_constant", "dead_time")}
    covered = {q: sum(abs(f[q]["value"] - t) <= 1.96 * f[q]["stderr"] for f in fopdt)
               for q, t in (("gain", GAIN), ("time_constant", TAU), ("dead_time", THETA))}
    print(f"{len(reports)} records of n = {a.n}; factors {factors}; wall {total:.1f} s "
          f"(per record: median {np.median(walls):.2f} s, largest {max(walls):.2f} s)")
    print(f"FOPDT and PI settings: {len(fopdt)} and {pi} of {len(reports)}")
    for q, t in (("gain", GAIN), ("time_constant", TAU), ("dead_time", THETA)):
        v = value[q]
        if v.size:
            print(f"  {q:14s} median {np.median(v):.4f} (true {t}), largest error {np.max(np.abs(v - t)):.4f}, "
                  f"95% intervals cover {covered[q]}/{v.size}")
    print(f"whiteness test failed {white}, cross-correlation test failed {cross} (of {len(reports)}, at the 1% level)")


if __name__ == "__main__":
    main()
