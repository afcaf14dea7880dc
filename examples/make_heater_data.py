#!/usr/bin/env python3
"""Makes examples/heater.csv: a step-and-PRBS test of a heated vessel.

The process is first order with a dead time,

    tau dT/dt = -(T - T_ambient) + K P(t - theta),

with the heater power P held constant between samples (the zero-order hold
of a real actuator).  It is simulated exactly, on a time grid 400 times
finer than the sample time: between grid points the input is constant, so
each step is the exact solution of the differential equation, and the dead
time is a whole number of grid steps but not of samples.  Measurement noise
is white and Gaussian.  Nothing here uses the tf1 plug-in, so the data can
check the fit.

True values (also in examples/README.md):
    K      = 0.85 degC per % of heater power
    tau    = 110 s
    theta  = 17 s  (4.25 samples)
    Ts     = 4 s,  n = 1500 samples (100 minutes)
    noise  = 0.05 degC standard deviation
The run starts at steady state with the heater at 40 % for 30 samples, then
a PRBS (7-bit shift register, 6 samples per bit) between 30 % and 50 %.

Usage: make_heater_data.py [--seed S] [OUT.csv]   (default: heater.csv beside this script)
The seed sets only the noise: examples/heater-validation.csv is the same test
with --seed 2 (another noise sequence), data to check the model on.
"""
import argparse
import math
import os
import tempfile
from pathlib import Path

import numpy as np

GAIN = 0.85          # degC per %
TAU = 110.0          # s
DEAD_TIME = 17.0     # s
TS = 4.0             # s
N = 1500
NOISE = 0.05         # degC
AMBIENT = 21.0       # degC
BASE_POWER = 40.0    # %
STEP = 10.0          # % either side of the base power
SETTLE = 30          # samples at the base power before the PRBS
BIT_SAMPLES = 6
FINE = 400           # grid steps per sample
SEED = 20261223


def heater_power():
    """Base power, then a 7-bit maximal-length PRBS (x^7 + x^6 + 1)."""
    state = 0x5A
    power = np.full(N, BASE_POWER)
    level = BASE_POWER + STEP
    for k in range(SETTLE, N):
        if (k - SETTLE) % BIT_SAMPLES == 0:
            bit = ((state >> 6) ^ (state >> 5)) & 1
            state = ((state << 1) | bit) & 0x7F
            level = BASE_POWER + (STEP if state & 1 else -STEP)
        power[k] = level
    return power


def temperature(power):
    """Exact response on the fine grid, sampled at t_k = k Ts."""
    h = TS / FINE
    delay_steps = round(DEAD_TIME / h)
    assert abs(delay_steps * h - DEAD_TIME) < 1e-9
    decay = math.exp(-h / TAU)
    fine_power = np.repeat(power, FINE)
    # Before the record the heater sat at the base power.
    delayed = np.concatenate([np.full(delay_steps, BASE_POWER), fine_power])[:fine_power.size]
    t = AMBIENT + GAIN * BASE_POWER  # steady state
    out = np.empty(N)
    for k in range(N):
        out[k] = t  # measured at the start of sample interval k
        for p in delayed[k * FINE:(k + 1) * FINE]:
            t = decay * t + (1 - decay) * (AMBIENT + GAIN * p)
    return out


def write_atomically(path, text):
    """Writes beside the target and renames over it: the file is whole or absent."""
    fd, tmp = tempfile.mkstemp(dir=path.resolve().parent, prefix=f".{path.name}.")
    try:
        with os.fdopen(fd, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    parser = argparse.ArgumentParser(description="Makes the heater example data set.")
    parser.add_argument("--seed", type=int, default=SEED, help=f"noise seed (default {SEED})")
    parser.add_argument("out", nargs="?", type=Path, default=Path(__file__).resolve().parent / "heater.csv")
    args = parser.parse_args()
    power = heater_power()
    measured = temperature(power) + NOISE * np.random.default_rng(args.seed).standard_normal(N)
    lines = ["t,u,y"] + [f"{k * TS:g},{power[k]:g},{measured[k]:.4f}" for k in range(N)]
    write_atomically(args.out, "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
