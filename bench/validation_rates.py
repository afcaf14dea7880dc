#!/usr/bin/python3
"""How the validation checks behave on a correct model, over many seeds.

Each seed makes two records of the same first-order-plus-dead-time plant with the simulation of
the project's coverage tool (its `simulate`, loaded from the file given by --simulator): one
fitted, the other (another seed: another PRBS or the same step, other noise) given to
`--validate`. Printed: how often each residual test on the validation record fails (a false alarm:
the model is right), how often the chosen candidate is also the one of lowest validation RSS,
how often the chosen delay is the best of its form on validation, the mean share of measured
samples inside the prediction band, and the mean pointwise coverage of the noise-free validation
output by the model output's 95 % band.

  validation_rates.py --simulator PATH/coverage.py [--tool build/default/bin/tf1] [--seeds 300]
                      [--input prbs|step] [--n 1000] [--n-validation N] [--noise 0.05] [--ar 0] [--jobs 4]
                      [-- tf1 fit options, default --delay auto]
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

from load_script import load_script


def record(sim, a, seed, noise):
    b = argparse.Namespace(**vars(a))
    b.noise = noise
    return sim.simulate(np.random.default_rng(seed), b)


def write(path, u, y, ts):
    with open(path, "w") as f:
        f.write("t,u,y\n")
        f.writelines(f"{k * ts!r},{ui!r},{yi!r}\n" for k, (ui, yi) in enumerate(zip(u, y)))


def one(sim, a, seed, options, folder):
    fitted, other = os.path.join(folder, f"e{seed}.csv"), os.path.join(folder, f"v{seed}.csv")
    u, y = record(sim, a, seed, a.noise)
    write(fitted, u, y, a.ts)
    vseed = seed + 1_000_000
    b = argparse.Namespace(**vars(a))
    b.n = a.n_validation or a.n
    uv, yv = record(sim, b, vseed, a.noise)
    _, clean = record(sim, b, vseed, 0.0)
    write(other, uv, yv, a.ts)
    out = subprocess.run([a.tool, "fit", fitted, "--json", "--validate", other] + options, capture_output=True, text=True)
    os.remove(fitted)
    os.remove(other)
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if not lines:
        return None
    r = json.loads(lines[0])
    v = r.get("validation") or {}
    band = v.get("band") or {}
    lo, hi, model = band.get("lower"), band.get("upper"), band.get("model_output")
    covered = None
    if isinstance(lo, list) and isinstance(hi, list):
        # The noise-free output about the validation record's level as the model places it: the
        # band is the estimate's uncertainty, the level is fitted on the record.
        level = float(np.mean(np.asarray(model) - clean))
        inside = [l <= c + level <= h for l, c, h in zip(lo, clean, hi) if l is not None and h is not None]
        covered = float(np.mean(inside)) if inside else None
    return {"estimation": {k: (t or {}).get("pass") for k, t in (r.get("residual_tests") or {}).items()},
            "validation": {k: (t or {}).get("pass") for k, t in (v.get("residual_tests") or {}).items()},
            "chosen_is_best": (v.get("candidates") or {}).get("chosen_is_best"),
            "ratio": (v.get("candidates") or {}).get("chosen_log_ratio"),
            "ranked": (v.get("candidates") or {}).get("ranked") or [],
            "form": r.get("form"), "delay": r.get("delay"),
            "inside": band.get("inside_prediction_band"), "covered": covered}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--simulator", required=True, help="the coverage tool's file, whose simulate() makes the records")
    p.add_argument("--tool", default="build/default/bin/tf1")
    p.add_argument("--seeds", type=int, default=300)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--input", choices=("prbs", "steps", "step"), default="prbs")
    p.add_argument("--hold", type=int, default=8)
    p.add_argument("--period", type=int, default=250)
    p.add_argument("--at", type=int, default=100)
    p.add_argument("--n", type=int, default=1000)
    p.add_argument("--n-validation", type=int, default=0, help="samples of the validation record (default: --n)")
    p.add_argument("--noise", type=float, default=0.05)
    p.add_argument("--ar", type=float, default=0.0)
    p.add_argument("--K", type=float, default=2.0)
    p.add_argument("--tau", type=float, default=20.0)
    p.add_argument("--theta", type=float, default=5.3)
    p.add_argument("--ts", type=float, default=1.0)
    p.add_argument("--jobs", type=int, default=4)
    argv = sys.argv[1:]
    options = argv[argv.index("--") + 1:] if "--" in argv else ["--delay", "auto"]
    a = p.parse_args(argv[: argv.index("--")] if "--" in argv else argv)
    # What the simulation reads beyond these: the cases left off.
    a.drift, a.tau2, a.quantise, a.u0, a.y0, a.closed_loop = 0.0, 0.0, 0.0, 0.0, 0.0, None
    sim = load_script(a.simulator, "simulator")
    folder = tempfile.mkdtemp(prefix="validation-rates-")
    seeds = range(a.first_seed, a.first_seed + a.seeds)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = [r for r in pool.map(lambda s: one(sim, a, s, options, folder), seeds) if r]
    os.rmdir(folder)

    def rate(values):
        known = [x for x in values if x is not None]
        return f"{sum(1 for x in known if x is False) / len(known) * 100:5.1f} % of {len(known)}" if known else "n/a"

    print(f"{len(results)} fits of {a.seeds} seeds ({a.input}, n = {a.n}, validation n = {a.n_validation or a.n}, noise {a.noise}, AR {a.ar}; K {a.K}, "
          f"tau {a.tau}, theta {a.theta}, Ts {a.ts}); options: {' '.join(options)}")
    for name in ("autocorrelation", "cross_correlation"):
        print(f"  {name:18s} fails: estimation {rate([r['estimation'].get(name) for r in results])}, "
              f"validation {rate([r['validation'].get(name) for r in results])}")
    best = [r["chosen_is_best"] for r in results if r["chosen_is_best"] is not None]
    print(f"  chosen candidate lowest on validation: {sum(best) / len(best) * 100:.1f} % of {len(best)}")
    ratio = [r["ratio"] for r in results if r["ratio"] is not None]
    print(f"  n ln(validation RSS of the chosen / lowest) at most 3.84 (chi-square(1) at 95 %): "
          f"{sum(x <= 3.841458820694124 for x in ratio) / len(ratio) * 100:.1f} % of {len(ratio)}, "
          f"median {np.median(ratio):.3g}")
    same = []
    for r in results:
        own = [c for c in r["ranked"] if c["form"] == r["form"] and c["validation_rss"] is not None]
        if own:
            same.append(own[0]["delay"] == r["delay"])
    if same:
        print(f"  chosen delay best of its form on validation: {sum(same) / len(same) * 100:.1f} % of {len(same)}")
    inside = [r["inside"] for r in results if r["inside"] is not None]
    covered = [r["covered"] for r in results if r["covered"] is not None]
    if inside:
        print(f"  measured y inside the prediction band: mean {np.mean(inside) * 100:.1f} %")
    if covered:
        print(f"  noise-free output inside the 95 % band (pointwise, mean over fits): {np.mean(covered) * 100:.1f} %, "
              f"median {np.median(covered) * 100:.1f} %")


if __name__ == "__main__":
    main()
