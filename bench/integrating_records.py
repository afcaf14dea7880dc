#!/usr/bin/env python3
"""Exact zero-order-hold records of the integrator K_i e^(-theta s)/s sampled at Ts.

With the input held between samples and theta = d Ts + phi (0 <= phi < Ts), the integral
over one sample is exactly  y_k = y_(k-1) + K_i ((Ts - phi) u_(k-d-1) + phi u_(k-d-2)).
Plain Python (no numpy), so that it runs wherever the tests do.

  integrating_records.py SEED [prbs|step] [--ki 0.02] [--theta 3.4] [--ts 1] [--n 600]
                         [--noise 0.05] [--hold 8] [--at 50]   > record.csv
"""
import argparse
import math
import random


def record(seed, kind="prbs", ki=0.02, theta=3.4, ts=1.0, n=600, noise=0.05, hold=8, at=50):
    rng = random.Random(seed)
    if kind == "prbs":
        u = []
        while len(u) < n:
            u += [rng.choice((-1.0, 1.0))] * hold
        u = u[:n]
    else:
        u = [0.0 if k < at else 1.0 for k in range(n)]
    d = int(math.floor(theta / ts))
    phi = theta - d * ts
    x = [0.0] * n
    for k in range(1, n):
        a = u[k - 1 - d] if k - 1 - d >= 0 else 0.0
        b = u[k - 2 - d] if k - 2 - d >= 0 else 0.0
        x[k] = x[k - 1] + ki * ((ts - phi) * a + phi * b)
    y = [x[k] + noise * rng.gauss(0.0, 1.0) for k in range(n)]
    return u, y


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("seed", type=int)
    p.add_argument("kind", nargs="?", default="prbs", choices=("prbs", "step"))
    p.add_argument("--ki", type=float, default=0.02)
    p.add_argument("--theta", type=float, default=3.4)
    p.add_argument("--ts", type=float, default=1.0)
    p.add_argument("--n", type=int, default=600)
    p.add_argument("--noise", type=float, default=0.05)
    p.add_argument("--hold", type=int, default=8)
    p.add_argument("--at", type=int, default=50)
    a = p.parse_args()
    u, y = record(a.seed, a.kind, a.ki, a.theta, a.ts, a.n, a.noise, a.hold, a.at)
    print("t,u,y")
    for k in range(len(u)):
        print(f"{k * a.ts!r},{u[k]!r},{y[k]!r}")


if __name__ == "__main__":
    main()
