#!/usr/bin/python3
"""Coverage of the joint fit (tf1 fit A B --joint) against each record alone.

Each seed makes two step tests of one plant, K e^(-theta s)/(tau s + 1), with the
simulation of /work/shared/tools/coverage.py (exact, zero-order hold, on a grid 100
times finer than Ts): record A steps up from the operating point (U0a, Y0a), record B
steps down from another one (U0b, Y0b), each with its own noise.  A, B and A + B
(--joint) are fitted with the options after `--`; the table gives how often the 95 %
intervals of K, tau and theta hold the truth (each alone and all three at once) and
their median widths.

  joint_coverage.py [--tool PATH] [--seeds 300] [--n 300] [--at 50] [--noise 0.05]
                    [--K 2] [--tau 20] [--theta 5.3] [--ts 1] [--step-b -1.5]
                    [--offsets 40,60,60,100] [--coverage PATH] [--jobs 4] -- [fit options]
"""
import argparse, json, math, os, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from load_script import load_script

QUANTITIES = ("gain", "time_constant", "dead_time")


def record(cov, a, seed, size, u0, y0):
    """One step test: the coverage tool's step record, scaled by `size`, at (u0, y0)."""
    sim = argparse.Namespace(n=a.n, ts=a.ts, input="step", at=a.at, hold=8, period=250, closed_loop=None,
                             theta=a.theta, tau=a.tau, tau2=0.0, K=a.K, noise=a.noise, ar=0.0, drift=0.0,
                             u0=0.0, y0=0.0, quantise=0.0)
    u, y = cov.simulate(np.random.default_rng(seed), sim)
    # The response is linear in the step; the noise keeps its size.
    clean = y - a.noise * cov.noise(np.random.default_rng(seed), sim)
    return u0 + size * u, y0 + size * clean + (y - clean)


def write(path, u, y):
    with open(path, "w") as f:
        f.write("u,y\n")
        f.writelines(f"{ui!r},{yi!r}\n" for ui, yi in zip(u, y))


def fit(tool, files, options, joint):
    cmd = [tool, "fit", "--json"] + options + (["--joint"] if joint else []) + files
    out = subprocess.run(cmd, capture_output=True, text=True)
    return [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]


def judged(report, truth):
    """(hits per quantity, widths per quantity) or None without an equivalent."""
    fo = report.get("fopdt") or {}
    hits, widths = {}, {}
    for q in QUANTITIES:
        v = fo.get(q)
        iv = v.get("interval") if isinstance(v, dict) else None
        if not (isinstance(iv, list) and len(iv) == 2 and all(isinstance(b, (int, float)) for b in iv)):
            return None
        hits[q] = iv[0] <= truth[q] <= iv[1]
        widths[q] = iv[1] - iv[0]
    return hits, widths


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tool", default="build/default/bin/tf1")
    p.add_argument("--coverage", default="/work/shared/tools/coverage.py")
    p.add_argument("--seeds", type=int, default=300)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--n", type=int, default=300)
    p.add_argument("--at", type=int, default=50)
    p.add_argument("--noise", type=float, default=0.05)
    p.add_argument("--K", type=float, default=2.0)
    p.add_argument("--tau", type=float, default=20.0)
    p.add_argument("--theta", type=float, default=5.3)
    p.add_argument("--ts", type=float, default=1.0)
    p.add_argument("--step-b", type=float, default=-1.5, help="record B's step (A's is +1)")
    p.add_argument("--offsets", default="40,60,60,100", metavar="U0A,Y0A,U0B,Y0B")
    p.add_argument("--jobs", type=int, default=4)
    argv = sys.argv[1:]
    options = argv[argv.index("--") + 1:] if "--" in argv else []
    a = p.parse_args(argv[: argv.index("--")] if "--" in argv else argv)
    u0a, y0a, u0b, y0b = (float(x) for x in a.offsets.split(","))
    cov = load_script(a.coverage, "coverage_tool")
    options = ["--ts", repr(a.ts)] + options
    truth = {"gain": a.K, "time_constant": a.tau, "dead_time": a.theta}

    folder = tempfile.mkdtemp(prefix="joint-coverage-")
    pairs = []
    for s in range(a.first_seed, a.first_seed + a.seeds):
        fa, fb = os.path.join(folder, f"a{s}.csv"), os.path.join(folder, f"b{s}.csv")
        write(fa, *record(cov, a, s, 1.0, u0a, y0a))
        write(fb, *record(cov, a, 1000003 + s, a.step_b, u0b, y0b))
        pairs.append((fa, fb))

    def one(pair):
        alone = fit(a.tool, list(pair), options, False)
        both = fit(a.tool, list(pair), options, True)
        return alone, both

    with ThreadPoolExecutor(a.jobs) as pool:
        results = list(pool.map(one, pairs))

    table = {name: {"n": 0, "hits": {q: 0 for q in QUANTITIES}, "all": 0, "widths": {q: [] for q in QUANTITIES}}
             for name in ("A alone", "B alone", "A + B joint")}
    missing = {name: 0 for name in table}
    reasons = {name: {} for name in table}
    for alone, both in results:
        for name, reports in (("A alone", alone[:1]), ("B alone", alone[1:2]), ("A + B joint", both[:1])):
            j = judged(reports[0], truth) if reports else None
            if j is None:
                missing[name] += 1
                why = (reports[0].get("fopdt_reason") or reports[0].get("message")) if reports else "no report"
                reasons[name][why] = reasons[name].get(why, 0) + 1
                continue
            row = table[name]
            row["n"] += 1
            for q in QUANTITIES:
                row["hits"][q] += j[0][q]
                row["widths"][q].append(j[1][q])
            row["all"] += all(j[0].values())

    print(f"{a.seeds} seeds: two step tests of K {a.K}, tau {a.tau} s, theta {a.theta} s, Ts {a.ts} s, n = {a.n} "
          f"each, step at {a.at}, noise {a.noise}; A +1 from ({u0a:g}, {y0a:g}), B {a.step_b:+g} from "
          f"({u0b:g}, {y0b:g}); options: {' '.join(options)}")
    print(f"{'fit':<12} {'fits':>5} {'K cover':>8} {'tau cover':>10} {'theta cover':>12} {'all three':>10}"
          f" {'K width':>9} {'tau width':>10} {'theta width':>12} {'no FOPDT':>9}")
    for name, row in table.items():
        n = max(row["n"], 1)
        cells = [f"{100 * row['hits'][q] / n:7.1f}%" for q in QUANTITIES]
        widths = [f"{float(np.median(row['widths'][q])) if row['widths'][q] else math.nan:.4g}" for q in QUANTITIES]
        print(f"{name:<12} {row['n']:>5} {cells[0]:>8} {cells[1]:>10} {cells[2]:>12} {100 * row['all'] / n:9.1f}%"
              f" {widths[0]:>9} {widths[1]:>10} {widths[2]:>12} {missing[name]:>9}")
    print("Coverage is over the fits with an equivalent; counted over all seeds (a fit without one a miss):")
    for name, row in table.items():
        print(f"  {name:<12} " + ", ".join(f"{q} {100 * row['hits'][q] / a.seeds:.1f}%" for q in QUANTITIES))
    for name, why in reasons.items():
        for text, count in why.items():
            print(f"  {name}: {count} without an equivalent: {text}")


if __name__ == "__main__":
    main()
