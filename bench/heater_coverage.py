#!/usr/bin/env python3
"""Coverage of the shipped heater example's design: the same input sequence, n, Ts, plant and noise
level as examples/heater.csv (examples/make_heater_data.py), with many noise seeds.

The noise-free response is simulated once by the example's own script; each seed adds its white
noise (sd 0.05 degC, rounded to 4 decimals as the file is) and the record is fitted by
`tf1 fit --json` with the options given after `--` (none: the example's first command).  Printed:
how often the 95 % intervals of K, tau and theta (the classical, the robust and the advised one)
hold the truth, among the reports that give the dead-time equivalent, the delays chosen, the
statuses, and the mean estimates with their mean reported sd (a bias shows as a mean z far from 0).

  heater_coverage.py [--tool build/default/bin/tf1] [--seeds 500] [--first-seed 1] [--jobs 4]
                     -- [tf1 fit options]
"""
import argparse, json, os, subprocess, sys, tempfile
from pathlib import Path

import numpy as np

from load_script import load_script

HERE = Path(__file__).resolve().parent


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tool", default="build/default/bin/tf1")
    p.add_argument("--seeds", type=int, default=500)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=4)
    argv = sys.argv[1:]
    fit_opts = argv[argv.index("--") + 1:] if "--" in argv else []
    a = p.parse_args(argv[: argv.index("--")] if "--" in argv else argv)

    heater = load_script(HERE.parent / "examples" / "make_heater_data.py", "make_heater_data")
    power = heater.heater_power()
    clean = heater.temperature(power)
    truth = {"gain": heater.GAIN, "time_constant": heater.TAU, "dead_time": heater.DEAD_TIME}

    d = tempfile.mkdtemp(prefix="heater-coverage-")
    files = []
    for s in range(a.first_seed, a.first_seed + a.seeds):
        y = clean + heater.NOISE * np.random.default_rng(s).standard_normal(heater.N)
        f = os.path.join(d, f"s{s}.csv")
        with open(f, "w") as fo:
            fo.write("t,u,y\n")
            fo.writelines(f"{k * heater.TS:g},{power[k]:g},{y[k]:.4f}\n" for k in range(heater.N))
        files.append(f)
    out = subprocess.run([a.tool, "fit", "--json", "-j", str(a.jobs)] + fit_opts + files, capture_output=True, text=True)
    reports = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]

    hits = {q: {"interval": [0, 0], "robust_interval": [0, 0], "advised": [0, 0]} for q in truth}
    z, values, delays, status, fopdt = {q: [] for q in truth}, {q: [] for q in truth}, {}, {}, 0
    for r in reports:
        status[r.get("status")] = status.get(r.get("status"), 0) + 1
        delays[r.get("delay")] = delays.get(r.get("delay"), 0) + 1
        fo = r.get("fopdt") or {}
        if not isinstance(fo.get("dead_time"), dict):
            continue
        fopdt += 1
        use = (r.get("stderr_advice") or {}).get("use")
        for q, true in truth.items():
            v = fo[q]
            values[q].append(v["value"])
            if isinstance(v.get("stderr"), (int, float)) and v["stderr"] > 0:
                z[q].append((v["value"] - true) / v["stderr"])
            for key in ("interval", "robust_interval", "advised"):
                name = {"classical": "interval", "robust": "robust_interval"}.get(use, "") if key == "advised" else key
                iv = v.get(name)
                if isinstance(iv, list) and len(iv) == 2 and all(isinstance(b, (int, float)) for b in iv):
                    hits[q][key][1] += 1
                    hits[q][key][0] += iv[0] <= true <= iv[1]
    pct = lambda h: f"{h[0]}/{h[1]} = {100.0 * h[0] / h[1]:.1f} %" if h[1] else "-"
    print(f"heater design (n {heater.N}, Ts {heater.TS} s, K {heater.GAIN}, tau {heater.TAU} s, theta {heater.DEAD_TIME} s, "
          f"noise {heater.NOISE}); {len(reports)} reports of {a.seeds} seeds; options: {' '.join(fit_opts) or '(none)'}")
    print(f"FOPDT given: {fopdt}")
    for q in truth:
        zz = np.array(z[q])
        print(f"{q:14s} interval {pct(hits[q]['interval']):>20s}   robust {pct(hits[q]['robust_interval']):>20s}   "
              f"advised {pct(hits[q]['advised']):>20s}   mean {np.mean(values[q]):.6g}   mean z {zz.mean():+.3f}  sd z {zz.std():.3f}")
    print("delays chosen:", ", ".join(f"{k}: {v}" for k, v in sorted(delays.items(), key=lambda kv: str(kv[0]))))
    print("status:", ", ".join(f"{k}: {v}" for k, v in sorted(status.items(), key=lambda kv: str(kv[0]))))


if __name__ == "__main__":
    main()
