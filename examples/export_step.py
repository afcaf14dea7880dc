#!/usr/bin/env python3
"""The heater's fit exported and run elsewhere: `tf1 export` writes the model
and its PI settings as scipy.signal and Octave code; this runs both and
compares their step response with the one the fit computed itself.

    python3 examples/export_step.py [TF1]     (default: build/default/bin/tf1)

Prints the largest difference of each and exits 1 if one exceeds 1e-12 of
the response's size (Octave is skipped when it is not installed)."""
import json
import shutil
import subprocess
import sys
from pathlib import Path

from scipy import signal

HERE = Path(__file__).resolve().parent
OPTIONS = ["--delay", "auto", "--center", "initial:30"]


def octave_step(code, n, ts):
    """The step response of Octave's G over n samples, as Octave computes it."""
    script = code + f"[y, t] = step(G, {n - 1} * {ts!r});\nprintf('%.17g\\n', y);\n"
    out = subprocess.run(["octave", "--no-gui", "--quiet", "--no-window-system", "--eval", script],
                         capture_output=True, text=True, check=True, timeout=300).stdout
    return [float(v) for v in out.split()]


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else str(HERE.parent / "build/default/bin/tf1")
    e = json.loads(subprocess.run([tool, "export", "--json", str(HERE / "heater.csv"), *OPTIONS],
                                  capture_output=True, text=True, check=True, timeout=120).stdout)
    engine = e["step_response"]
    size = max(abs(v) for v in engine)
    names = {}
    exec(e["scipy"], names)
    _, (scipy_y,) = signal.dstep(names["G"], n=len(engine))
    worst = {"scipy.signal": max(abs(a - b) for a, b in zip(scipy_y[:, 0], engine))}
    if shutil.which("octave"):
        octave_y = octave_step(e["octave"], len(engine), e["ts"])
        assert len(octave_y) == len(engine), (len(octave_y), len(engine))
        worst["Octave"] = max(abs(a - b) for a, b in zip(octave_y, engine))
    print(f"step response of {e['output']['name']} to a unit step of {e['input']['name']}, {len(engine)} samples:")
    for name, d in worst.items():
        print(f"  {name:13s} largest difference from the fit's own {d:.3g} ({d / size:.3g} of its size)")
    print("PI:", e["pi"]["ideal"] if not e["pi"]["withheld"] and "ideal" in e["pi"] else e["pi"]["reason"])
    return 0 if all(d <= 1e-12 * size for d in worst.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
