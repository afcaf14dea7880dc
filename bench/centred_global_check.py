#!/usr/bin/env python3
"""How often `tf1 fit` says "converged" above the global output-error minimum, with the operating
point estimated in the fit (the default centring).

The coverage tool's --global rebuilds the model tf1 fitted from the JSON's detrend offsets, which
with the default centring are only where the estimate started: the output's offset and the input's
level before the record are parameters of the fit.  This check makes the same records as the
coverage tool (its own simulation, imported from the file given with --coverage), fits them with
tf1, and finds the global minimum of the model tf1 fits,
    y = (b0 + b1 q^-1) / (1 + a1 q^-1) q^-D [u + c2] + c0
(c2 only where the report says the input's level is not known), independently: for each pole of a
fine grid the least squares with the level's two columns free (a lower bound), then its best local
minima polished on the exact model with scipy.  tf1's own estimate on the rebuilt data (c0, c2
solved exactly) is compared with the JSON's RSS, so that a rebuilding error shows.

  centred_global_check.py --coverage PATH/coverage.py [--tool build/default/bin/tf1] [--seeds 300]
      [--input step] [--n 600] [--noise 1] [--tau 20] [--hold 8] [--jobs 4] -- [tf1 fit options]

Prints how many fits say "converged" with an RSS above the global minimum by more than 1e-6
relative, the largest excess, and how many the search left above tf1's own RSS.
"""
import argparse, json, math, os, subprocess, sys, tempfile

import numpy as np
from scipy.optimize import least_squares
from scipy.signal import lfilter

from load_script import load_script


def model(params, u, D, form, level):
    b0, b1, a1 = (params[0], 0.0, params[1]) if form == 2 else params[:3]
    rest = params[2 if form == 2 else 3:]
    n = u.size
    uu = u + (rest[0] if level else 0.0)
    us = np.concatenate([np.zeros(D), uu[: n - D]])
    return lfilter([b0, b1], [1.0, a1], us) + rest[-1]


def own_rss(r, u, y, level):
    pr, D, form = r["params"], int(r.get("delay") or 0), int(r.get("form") or 3)
    b = [pr["b0"], pr["a1"]] if form == 2 else [pr["b0"], pr["b1"], pr["a1"]]
    n = u.size
    res = y - model(b + [0.0] * (2 if level else 1), u, D, form, level)
    cols = [np.ones(n)]
    if level:
        cols.append(model(b + [1.0, 0.0], np.zeros(n), D, form, True))  # the response to the level
    X = np.column_stack(cols)
    c, *_ = np.linalg.lstsq(X, res, rcond=None)
    res = res - X @ c
    return float(res @ res)


def global_rss(u, y, D, form, Ts, level):
    n = u.size
    us = np.concatenate([np.zeros(D), u[: n - D]])
    one = np.concatenate([np.zeros(D), np.ones(n - D)])
    taus = np.logspace(-3, math.log10(1e3 * n), 2400) * Ts
    poles = np.concatenate([np.linspace(-0.995, 0.0, 200), np.exp(-Ts / taus)])
    lag = lambda x: np.concatenate([[0.0], x[:-1]])
    prof, sols = np.empty(poles.size), []
    for i, p in enumerate(poles):
        x0 = lfilter([1.0], [1.0, -p], us)
        cols = [x0] if form == 2 else [x0, lag(x0)]
        if level:
            s0 = lfilter([1.0], [1.0, -p], one)
            cols += [s0] if form == 2 else [s0, lag(s0)]
        cols.append(np.ones(n))
        X = np.column_stack(cols)
        b, *_ = np.linalg.lstsq(X, y, rcond=None)
        res = y - X @ b
        prof[i] = float(res @ res)
        sols.append(b)
    order = np.argsort(poles)
    pp, rr = poles[order], prof[order]
    loc = [i for i in range(rr.size) if (i == 0 or rr[i] <= rr[i - 1]) and (i == rr.size - 1 or rr[i] <= rr[i + 1])]
    loc = sorted(loc, key=lambda i: rr[i])[:6]
    nb = 1 if form == 2 else 2
    best = float("inf")
    for i in loc:
        b = sols[order[i]]
        bb = np.array(b[:nb])
        x0 = list(bb) + [-pp[i]]
        if level:
            beta = np.array(b[nb: 2 * nb])
            x0.append(float(beta @ bb / (bb @ bb)) if bb @ bb > 0 else 0.0)
        x0.append(b[-1])
        k = len(x0)
        lo, hi = [-np.inf] * k, [np.inf] * k
        lo[nb], hi[nb] = -1 + 1e-12, 1 - 1e-12
        x0[nb] = min(max(x0[nb], lo[nb] + 1e-13), hi[nb] - 1e-13)
        try:
            sol = least_squares(lambda q: y - model(q, u, D, form, level), x0, bounds=(lo, hi), method="trf",
                                x_scale="jac", ftol=1e-15, xtol=1e-15, gtol=1e-15, max_nfev=2000)
            best = min(best, float(sol.fun @ sol.fun))
        except Exception:
            pass
    return best


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--coverage", required=True, help="the coverage tool (its simulation is used)")
    p.add_argument("--tool", default="build/default/bin/tf1")
    p.add_argument("--seeds", type=int, default=300)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--input", choices=("prbs", "steps", "step"), default="prbs")
    p.add_argument("--hold", type=int, default=8)
    p.add_argument("--period", type=int, default=250)
    p.add_argument("--at", type=int, default=100)
    p.add_argument("--n", type=int, default=1000)
    p.add_argument("--noise", type=float, default=0.05)
    p.add_argument("--ar", type=float, default=0.0)
    p.add_argument("--K", type=float, default=2.0)
    p.add_argument("--tau", type=float, default=20.0)
    p.add_argument("--theta", type=float, default=5.3)
    p.add_argument("--ts", type=float, default=1.0)
    p.add_argument("--offset", default="0,0")
    p.add_argument("--jobs", type=int, default=4)
    argv = sys.argv[1:]
    fit_opts = argv[argv.index("--") + 1:] if "--" in argv else []
    a = p.parse_args(argv[: argv.index("--")] if "--" in argv else argv)
    a.u0, a.y0 = (float(x) for x in a.offset.split(","))
    a.closed_loop, a.tau2, a.quantise, a.drift = None, 0.0, 0.0, 0.0
    cov = load_script(a.coverage, "coverage_tool")

    d = tempfile.mkdtemp(prefix="centred-global-")
    files = []
    for s in range(a.first_seed, a.first_seed + a.seeds):
        u, y = cov.simulate(np.random.default_rng(s), a)
        f = os.path.join(d, f"s{s}.csv")
        with open(f, "w") as fo:
            fo.write("u,y\n")
            fo.writelines(f"{ui!r},{yi!r}\n" for ui, yi in zip(u, y))
        files.append(f)
    out = subprocess.run([a.tool, "fit", "--json", "--ts", repr(a.ts), "-j", str(a.jobs)] + fit_opts + files,
                         capture_output=True, text=True)
    reports = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]

    checked, above, below, outside, mism, excess, status, levels = 0, 0, 0, 0, 0.0, [], {}, 0
    for f, r in zip(files, reports):
        status[r.get("status")] = status.get(r.get("status"), 0) + 1
        if r.get("file") != f or not isinstance(r.get("params"), dict) or not isinstance(r.get("rss"), (int, float)):
            continue
        data = np.loadtxt(f, delimiter=",", skiprows=1)
        u, y = data[:, 0].copy(), data[:, 1].copy()
        dt = r.get("detrend") or {}
        if dt.get("method") in ("linear",) or r.get("decimation"):
            continue
        u -= (dt.get("u") or {}).get("offset") or 0.0
        y -= (dt.get("y") or {}).get("offset") or 0.0
        op = r.get("operating_point") or {}
        level = isinstance(op.get("u"), dict) and op["u"].get("known") is False
        levels += level
        D, form = int(r.get("delay") or 0), int(r.get("form") or 3)
        own = own_rss(r, u, y, level)
        mism = max(mism, abs(own - r["rss"]) / max(r["rss"], 1e-300))
        g = global_rss(u, y, D, form, a.ts, level)
        if abs(r["params"]["a1"]) >= 1:
            outside += 1
        else:
            below += g > own * (1 + 1e-6)
        g = min(g, own)
        checked += 1
        rel = (r["rss"] - g) / g if g > 0 else 0.0
        excess.append(rel)
        if r.get("status") == "converged" and rel > 1e-6:
            above += 1
    ex = np.array(excess) if excess else np.zeros(1)
    print(f"{len(reports)} reports of {a.seeds} records ({a.input}, n = {a.n}, noise {a.noise}, K {a.K}, tau {a.tau}, "
          f"theta {a.theta}); options: {' '.join(fit_opts) or '(none)'}")
    print("status:", ", ".join(f"{k}: {v}" for k, v in sorted(status.items(), key=lambda kv: str(kv[0]))))
    print(f"checked {checked} (input level fitted in {levels}); tf1's RSS on the rebuilt data differs from the JSON "
          f"by at most {mism:.2g} relative")
    print(f"'converged' above the global minimum by > 1e-6 relative: {above} ({100.0 * above / max(checked, 1):.1f} %); "
          f"largest excess {ex.max():.3g}, median {np.median(ex):.3g}; search above tf1's own RSS: {below}; "
          f"pole outside (-1, 1): {outside}")


if __name__ == "__main__":
    main()
