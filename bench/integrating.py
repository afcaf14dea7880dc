#!/usr/bin/env python3
"""Records of the integrator K_i e^(-theta s)/s and the coverage of tf1's integrating reading on them.

  integrating.py record SEED [prbs|step] [record options]            > record.csv
  integrating.py coverage --tool build/default/bin/tf1 [--seeds 300] [--first-seed 0] [--input prbs|step]
                          [--jobs 6] [record options] [-- tf1 fit options]

Record options: --ki 0.02 (y per s per unit of u), --theta 3.4 (s), --ts 1 (s), --n 600,
--noise 0.05 (sd of white noise on y), --hold 8 (PRBS samples per level), --at 50 (the step's sample).

`record`: an exact zero-order-hold simulation, written as t,u,y. With the input held between
samples and theta = d Ts + phi (0 <= phi < Ts), the integral over one sample is exactly
y_k = y_(k-1) + K_i ((Ts - phi) u_(k-d-1) + phi u_(k-d-2)). Plain Python (no numpy), so that
it runs wherever the tests do.

`coverage`: each seed's record fitted by `tf1 fit --json` with the options after `--` (default:
--integrating --delay auto; `--` alone: tf1's defaults). Printed: how often the 95 % intervals of
K_i and theta (classical and robust) hold the truth, over all seeds (a seed without the reading
counts against them), and, for every report with PI settings, whether the sampled loop of the
TRUE plant with those settings (PI in velocity form at Ts) is stable.
"""
import argparse
import concurrent.futures
import json
import math
import os
import random
import subprocess
import sys
import tempfile


def record(seed, kind="prbs", ki=0.02, theta=3.4, ts=1.0, n=600, noise=0.05, hold=8, at=50):
    """The input and the noisy output of one record."""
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


def csv_text(u, y, ts):
    return "t,u,y\n" + "".join(f"{k * ts!r},{u[k]!r},{y[k]!r}\n" for k in range(len(u)))


def schur_stable(c):
    """Every root of z^m + c_1 z^(m-1) + ... + c_m inside the unit circle."""
    c = list(c)
    while c:
        k = c[-1]
        if not abs(k) < 1:
            return False
        m = len(c)
        c = [(c[i - 1] - k * c[m - i - 1]) / (1 - k * k) for i in range(1, m)]
    return True


def true_loop_stable(ki, theta, ts, kc, ti):
    """The true integrator's sampled loop with the PI at Ts:
    (1 - q)^2 + Kc [(1 + Ts/Ti) - q] q^(d+1) K_i [(Ts - phi) + phi q], in q = z^-1."""
    d = int(math.floor(theta / ts))
    phi = theta - d * ts
    p = [0.0] * (d + 4)
    p[0], p[1], p[2] = 1.0, -2.0, 1.0
    r0, r1 = kc * (1 + ts / ti), -kc
    b0, b1 = ki * (ts - phi), ki * phi
    p[d + 1] += r0 * b0
    p[d + 2] += r0 * b1 + r1 * b0
    p[d + 3] += r1 * b1
    return schur_stable(p[1:])


def fitted(args, seed):
    """tf1's JSON report of one seed's record, or None."""
    u, y = record(seed, args.input, args.ki, args.theta, args.ts, args.n, args.noise, args.hold, args.at)
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
        f.write(csv_text(u, y, args.ts))
        name = f.name
    try:
        out = subprocess.run([args.tool, "fit", name, "--json"] + args.options, capture_output=True, text=True)
    finally:
        os.unlink(name)
    try:
        return json.loads(out.stdout)
    except ValueError:
        return None


def holds(q, key, truth):
    i = q.get(key) if q else None
    return i is not None and i[0] <= truth <= i[1]


def coverage(args):
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        reports = list(pool.map(lambda s: fitted(args, s), range(args.first_seed, args.first_seed + args.seeds)))
    got = [r for r in reports if r and r.get("integrating")]
    n = args.seeds
    print(f"{args.input}, K_i {args.ki}, theta {args.theta} s, Ts {args.ts} s, n {args.n}, noise {args.noise}, "
          f"options {' '.join(args.options) or '(defaults)'}")
    print(f"{len(got)} of {args.seeds} reports with an integrating reading (the rates below are over all seeds)")
    for name, truth in (("slope", args.ki), ("dead_time", args.theta)):
        c = sum(holds(r["integrating"][name], "interval", truth) for r in got)
        rb = sum(holds(r["integrating"][name], "robust_interval", truth) for r in got)
        print(f"  {name:10s} interval {100 * c / max(n, 1):5.1f} %   robust interval {100 * rb / max(n, 1):5.1f} %")
    pi = [r["pi_tuning"] for r in got if r.get("pi_tuning")]
    stable = sum(true_loop_stable(args.ki, args.theta, args.ts, t["kc"], t["ti"]) for t in pi)
    print(f"  PI settings {len(pi)} of {len(got)}; the true plant's sampled loop stable with {stable} of them")


def record_options(p):
    p.add_argument("--ki", type=float, default=0.02)
    p.add_argument("--theta", type=float, default=3.4)
    p.add_argument("--ts", type=float, default=1.0)
    p.add_argument("--n", type=int, default=600)
    p.add_argument("--noise", type=float, default=0.05)
    p.add_argument("--hold", type=int, default=8)
    p.add_argument("--at", type=int, default=50)


def main():
    argv = sys.argv[1:]
    options = ["--integrating", "--delay", "auto"]
    if "--" in argv:
        options = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    jobs = p.add_subparsers(dest="job", required=True)
    r = jobs.add_parser("record", help="write one record as CSV")
    r.add_argument("seed", type=int)
    r.add_argument("kind", nargs="?", default="prbs", choices=("prbs", "step"))
    record_options(r)
    c = jobs.add_parser("coverage", help="the integrating reading's coverage over many seeds")
    c.add_argument("--tool", default="tf1")
    c.add_argument("--seeds", type=int, default=300)
    c.add_argument("--first-seed", type=int, default=0)
    c.add_argument("--input", default="prbs", choices=("prbs", "step"))
    c.add_argument("--jobs", type=int, default=6)
    record_options(c)
    args = p.parse_args(argv)
    if args.job == "record":
        u, y = record(args.seed, args.kind, args.ki, args.theta, args.ts, args.n, args.noise, args.hold, args.at)
        sys.stdout.write(csv_text(u, y, args.ts))
    else:
        args.options = options
        coverage(args)


if __name__ == "__main__":
    main()
