#!/usr/bin/env python3
"""Coverage of the integrating reading over many seeds.

Each record is an exact zero-order-hold simulation of K_i e^(-theta s)/s (integrating_records.py),
fitted by `tf1 fit --json` with the options given after `--` (default: --integrating --delay auto).
Printed: how often the 95 % intervals of K_i and theta (classical and robust) hold the truth, and,
for every report with PI settings, whether the sampled loop of the TRUE plant with those settings
(PI in velocity form at Ts) is stable.

  integrating_coverage.py --tool build/default/bin/tf1 [--seeds 300] [--input prbs|step]
                          [--ki 0.02] [--theta 3.4] [--noise 0.05] [--n 600] [--jobs 6] [-- options]
"""
import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from integrating_records import record  # noqa: E402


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
    # (1 - q)^2 + Kc [(1 + Ts/Ti) - q] q^(d+1) K_i [(Ts - phi) + phi q], in q = z^-1.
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


def one(args, seed):
    u, y = record(seed, args.input, args.ki, args.theta, args.ts, args.n, args.noise, args.hold, args.at)
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
        f.write("t,u,y\n")
        for k in range(len(u)):
            f.write(f"{k * args.ts!r},{u[k]!r},{y[k]!r}\n")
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


def main():
    argv = sys.argv[1:]
    options = ["--integrating", "--delay", "auto"]
    if "--" in argv:
        options = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tool", default="tf1")
    p.add_argument("--seeds", type=int, default=300)
    p.add_argument("--input", default="prbs", choices=("prbs", "step"))
    p.add_argument("--ki", type=float, default=0.02)
    p.add_argument("--theta", type=float, default=3.4)
    p.add_argument("--ts", type=float, default=1.0)
    p.add_argument("--n", type=int, default=600)
    p.add_argument("--noise", type=float, default=0.05)
    p.add_argument("--hold", type=int, default=8)
    p.add_argument("--at", type=int, default=50)
    p.add_argument("--jobs", type=int, default=6)
    args = p.parse_args(argv)
    args.options = options
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        reports = list(pool.map(lambda s: one(args, s), range(args.seeds)))
    got = [r for r in reports if r and r.get("integrating")]
    n = args.seeds  # a seed without the reading counts against coverage
    print(f"{args.input}, K_i {args.ki}, theta {args.theta} s, Ts {args.ts} s, n {args.n}, noise {args.noise}, "
          f"options {' '.join(options)}")
    print(f"{len(got)} of {args.seeds} reports with an integrating reading (the rates below are over all seeds)")
    for name, truth in (("slope", args.ki), ("dead_time", args.theta)):
        c = sum(holds(r["integrating"][name], "interval", truth) for r in got)
        rb = sum(holds(r["integrating"][name], "robust_interval", truth) for r in got)
        print(f"  {name:10s} interval {100 * c / max(n, 1):5.1f} %   robust interval {100 * rb / max(n, 1):5.1f} %")
    pi = [r["pi_tuning"] for r in got if r.get("pi_tuning")]
    stable = sum(true_loop_stable(args.ki, args.theta, args.ts, t["kc"], t["ti"]) for t in pi)
    print(f"  PI settings {len(pi)} of {len(got)}; the true plant's sampled loop stable with {stable} of them")


if __name__ == "__main__":
    main()
