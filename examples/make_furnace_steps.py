#!/usr/bin/env python3
"""Makes examples/furnace-step-up.csv and furnace-step-down.csv: two step tests
of one furnace zone, taken on different days at different operating points.

The zone is first order with a dead time,

    tau dT/dt = -(T - T_ambient) + K P(t - theta),

the heater power P held between samples (zero-order hold) and the process
solved exactly on a grid 200 times finer than the sample time (the dead time
is a whole number of its steps, not of samples).  Each test starts at steady
state at its own power; the noise is white and Gaussian, its own per test.
Nothing here uses the tf1 plug-in, so the data can check the fit.

True values (also in examples/README.md):
    K      = 1.6 degC per % of heater power
    tau    = 45 s
    theta  = 7 s  (3.5 samples)
    Ts     = 2 s, n = 250 samples a test
    noise  = 0.1 degC standard deviation
    up:    30 % for 40 samples, then 36 %
    down:  55 % for 40 samples, then 45 %

Usage: make_furnace_steps.py [FOLDER]   (default: the folder of this script)
"""
import math
import os
import sys
import tempfile
from pathlib import Path

import numpy as np

GAIN = 1.6
TAU = 45.0
DEAD_TIME = 7.0
TS = 2.0
N = 250
NOISE = 0.1
AMBIENT = 20.0
AT = 40
FINE = 200
TESTS = {"furnace-step-up.csv": (30.0, 36.0, 20261226), "furnace-step-down.csv": (55.0, 45.0, 20261227)}


def temperature(power, base):
    h = TS / FINE
    delay_steps = round(DEAD_TIME / h)
    assert abs(delay_steps * h - DEAD_TIME) < 1e-9
    decay = math.exp(-h / TAU)
    fine = np.repeat(power, FINE)
    delayed = np.concatenate([np.full(delay_steps, base), fine])[: fine.size]
    t = AMBIENT + GAIN * base
    out = np.empty(N)
    for k in range(N):
        out[k] = t
        for p in delayed[k * FINE:(k + 1) * FINE]:
            t = decay * t + (1 - decay) * (AMBIENT + GAIN * p)
    return out


def write(path, base, after, seed):
    power = np.where(np.arange(N) >= AT, after, base)
    temp = temperature(power, base) + NOISE * np.random.default_rng(seed).normal(size=N)
    lines = ["t,u,y\n"] + [f"{k * TS:g},{power[k]:g},{temp[k]:.4f}\n" for k in range(N)]
    with tempfile.NamedTemporaryFile("w", dir=path.parent, delete=False, newline="\n") as f:
        f.writelines(lines)
    os.replace(f.name, path)


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    for name, (base, after, seed) in TESTS.items():
        write(folder / name, base, after, seed)


if __name__ == "__main__":
    main()
