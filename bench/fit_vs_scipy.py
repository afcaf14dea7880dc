#!/usr/bin/env python3
"""Wall time of `tf1 fit` against a scipy script (bench/scipy_fit.py:
least_squares + lfilter) on the same files, and how far their estimates lie
apart.  Each run is a whole process, as a user would start it (reading the
file included).

    /usr/bin/python3 bench/fit_vs_scipy.py [--tool build/default/bin/tf1] [--modes known,auto,decimate]
                                           [N ...]

The records: K e^(-theta s)/(tau s + 1), K = 2, tau = 20 s, theta = 5.3 s,
Ts = 1 s (delay 6 samples), sampled exactly (zero-order hold) from random
steps held 20 samples, plus white noise of 0.05.  Modes: `known` fits with
--delay 6 (and scipy at delay 6), `auto` with --delay auto, `decimate` with
--decimate auto --delay auto.  TF1_THREADS is passed on to the plug-in.
Prints one markdown table.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
GAIN, TAU, THETA, DELAY = 2.0, 20.0, 5.3, 6


def record(n, seed=1):
    rng = np.random.default_rng(seed)
    u = np.repeat(np.where(rng.random(n // 20 + 1) < 0.5, -1.0, 1.0), 20)[:n]
    a, c = np.exp(-1 / TAU), np.exp(-(DELAY - THETA) / TAU)
    b0, b1 = GAIN * (1 - c), GAIN * (c - a)
    x = np.concatenate([np.zeros(DELAY), u])[:n]
    from scipy.signal import lfilter
    y = lfilter([b0, b1], [1.0, -a], x)
    return u, y + 0.05 * rng.standard_normal(n)


def timed(cmd, timeout):
    start = time.perf_counter()
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, None
    seconds = time.perf_counter() - start
    lines = [l for l in p.stdout.splitlines() if l.startswith("{")]
    return seconds, (json.loads(lines[0]) if lines else None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default="build/default/bin/tf1")
    ap.add_argument("--modes", default="known,auto,decimate")
    ap.add_argument("--timeout", type=float, default=1800)
    ap.add_argument("sizes", nargs="*", type=int, default=[1000, 10000, 100000, 1000000])
    a = ap.parse_args()
    modes = a.modes.split(",")
    options = {"known": ["--delay", str(DELAY)], "auto": ["--delay", "auto"],
               "decimate": ["--decimate", "auto", "--delay", "auto"]}
    folder = tempfile.mkdtemp(prefix="fit-vs-scipy-")
    print(f"TF1_THREADS={os.environ.get('TF1_THREADS', '(unset)')}")
    head = ["n"] + [f"tf1 {m}" for m in modes] + ["scipy (delay 6)", "largest relative difference", "tf1 known: K, tau, theta"]
    print("| " + " | ".join(head) + " |")
    print("|" + " --- |" * len(head))
    for n in a.sizes:
        u, y = record(n)
        path = os.path.join(folder, f"record-{n}.csv")
        with open(path, "w") as f:
            f.write("u,y\n")
            f.writelines(f"{p!r},{q!r}\n" for p, q in zip(u, y))
        row, reports = [f"{n:,}"], {}
        for m in modes:
            seconds, r = timed([a.tool, "fit", "--json", "--ts", "1", *options[m], path], a.timeout)
            reports[m] = r
            row.append("timed out" if seconds is None else f"{seconds:.2f} s" + ("" if r else " (failed)"))
        seconds, s = timed([sys.executable, os.path.join(HERE, "scipy_fit.py"), path, str(DELAY)], a.timeout)
        row.append("timed out" if seconds is None else f"{seconds:.2f} s")
        k = reports.get("known")
        if k and s:
            diff = max(abs(k["params"][p] - s["params"][p]) / abs(s["params"][p]) for p in ("b0", "b1", "a1"))
            row.append(f"{diff:.1e}")
        else:
            row.append("-")
        fo = (k or {}).get("fopdt")
        row.append(", ".join(f"{fo[q]['value']:.4g}" for q in ("gain", "time_constant", "dead_time")) if fo else "-")
        print("| " + " | ".join(row) + " |", flush=True)


if __name__ == "__main__":
    main()
