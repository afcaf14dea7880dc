#!/usr/bin/env python3
"""How often the tuned loops' 95 % bands hold the true loop's response.

Each record is the exact sampled model of K e^(-theta s)/(tau s + 1) at Ts (zero-order hold,
fractional dead time): y_k = a y_(k-1) + b0 u_(k-D) + b1 u_(k-D-1), with a PRBS (held 8
samples) or one step at sample 50 as input and white noise, so that the fitted model's form is
the true one. Each is fitted by `tf1 fit --json --ts TS` (options after `--`); for every rule
in `pi_rules` with settings, the TRUE plant is put in the loop with those settings (the PI in
velocity form at Ts, from rest) and its setpoint-step and load-step responses are compared with
the report's bands, at the report's time points after the dead time (where the band is not a
point). Printed per rule: the mean pointwise coverage, how often the whole curve lies inside,
and how often the true loop is unstable.

  tuning_band_coverage.py --tool build/default/bin/tf1 [--seeds 300] [--input prbs|step]
                          [--K 2] [--tau 20] [--theta 5.3] [--ts 1] [--noise 0.05] [--n 1000]
                          [--jobs 4] [-- options]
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


def plant(K, tau, theta, ts):
    a = math.exp(-ts / tau)
    d = math.ceil(theta / ts - 1e-12)  # D: theta = (D - 1) Ts + eps, 0 < eps <= Ts
    eps = theta - (d - 1) * ts
    c = math.exp(-(ts - eps) / tau)
    return K * (1 - c), K * (c - a), a, d


def record(seed, args):
    b0, b1, a, d = plant(args.K, args.tau, args.theta, args.ts)
    rng = random.Random(seed)
    u, level = [], 1.0
    for k in range(args.n):
        if args.input == "prbs":
            if k % 8 == 0:
                level = rng.choice((-1.0, 1.0))
        else:
            level = 1.0 if k >= 50 else 0.0
        u.append(level)
    y, past = [], 0.0
    for k in range(args.n):
        x = a * past + (b0 * u[k - d] if k >= d else 0) + (b1 * u[k - d - 1] if k >= d + 1 else 0)
        past = x
        y.append(x + rng.gauss(0, args.noise))
    return u, y


def loop(b0, b1, a, d, kc, ti, ts, load, n):
    """y of the loop from rest: a unit setpoint step (load 0) or a load step at the input."""
    y, v = [0.0] * n, [0.0] * n
    yb = ub = eb = 0.0
    r = 0.0 if load else 1.0
    for k in range(n):
        x = a * yb + (b0 * v[k - d] if k >= d else 0) + (b1 * v[k - d - 1] if k >= d + 1 else 0)
        e = r - x
        uk = ub + kc * ((e - eb) + ts / ti * e)
        y[k], v[k] = x, uk + load
        yb, ub, eb = x, uk, e
    return y


def one(seed, args, extra):
    u, y = record(seed, args)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "r.csv")
        with open(path, "w") as f:
            f.write("u,y\n" + "".join(f"{p!r},{q!r}\n" for p, q in zip(u, y)))
        p = subprocess.run([args.tool, "fit", path, "--json", "--ts", str(args.ts), *extra],
                           capture_output=True, text=True)
    if not p.stdout.strip():
        return None
    j = json.loads(p.stdout.splitlines()[0])
    b0, b1, a, d = plant(args.K, args.tau, args.theta, args.ts)
    out = {}
    for rule in j.get("pi_rules") or []:
        s = rule.get("settings")
        if not s or not rule.get("setpoint_response"):
            out[rule["rule"]] = None
            continue
        res = {}
        for kind, load in (("setpoint_response", 0.0), ("load_response", j["load_step"]["size"])):
            band = rule[kind]
            steps = [round(t / s["ts"]) for t in band["time"]]
            n = steps[-1] + 1
            true = loop(b0, b1, a, d, s["kc"], s["ti"], s["ts"], load, n)
            inside = total = 0
            for i, k in enumerate(steps):
                if band["lower"][i] == band["upper"][i]:
                    continue  # before the dead time: a point, no band
                total += 1
                inside += band["lower"][i] <= true[k] <= band["upper"][i]
            res[kind] = (inside, total)
        res["unstable"] = abs(true[-1]) > 1e6 or any(math.isnan(v) for v in true)
        out[rule["rule"]] = res
    return out


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        i = argv.index("--")
        argv, extra = argv[:i], argv[i + 1:]
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", default="build/default/bin/tf1")
    ap.add_argument("--seeds", type=int, default=300)
    ap.add_argument("--input", choices=("prbs", "step"), default="prbs")
    ap.add_argument("--K", type=float, default=2.0)
    ap.add_argument("--tau", type=float, default=20.0)
    ap.add_argument("--theta", type=float, default=5.3)
    ap.add_argument("--ts", type=float, default=1.0)
    ap.add_argument("--noise", type=float, default=0.05)
    ap.add_argument("--n", type=int, default=1000)
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args(argv)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda s: one(s, args, extra), range(1, args.seeds + 1)))
    got = [r for r in results if r]
    print(f"{len(got)} reports of {args.seeds} records ({args.input}, n = {args.n}, noise {args.noise}; "
          f"K {args.K}, tau {args.tau}, theta {args.theta}, Ts {args.ts}); options: {' '.join(extra)}")
    for rule in ("SIMC", "lambda", "AMIGO"):
        rows = [r[rule] for r in got if r.get(rule)]
        if not rows:
            print(f"{rule}: no settings")
            continue
        line = f"{rule:7s} settings in {len(rows)}"
        for kind in ("setpoint_response", "load_response"):
            inside = sum(r[kind][0] for r in rows)
            total = sum(r[kind][1] for r in rows)
            whole = sum(1 for r in rows if r[kind][0] == r[kind][1])
            line += f"; {kind.split('_')[0]}: pointwise {100 * inside / max(total, 1):.1f} %, whole curve {100 * whole / len(rows):.1f} %"
        line += f"; true loop unstable {sum(r['unstable'] for r in rows)}"
        print(line)


if __name__ == "__main__":
    main()
