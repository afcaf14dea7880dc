#!/usr/bin/env python3
"""The coverage tool with other measurement noise: its records, fits and table, with the white
Gaussian noise replaced by one of

  t        Student's t with 5 degrees of freedom (heavy tails), scaled to unit variance
  ma       MA(1): w_k + 0.7 w_(k-1), scaled to unit variance
  outliers Gaussian, and 1 % of the samples (at random) 6 sd off, either sign

(then times --noise, as the tool does).  The tool itself is loaded from the file given with
--coverage, and every other argument goes to it unchanged:

  coverage_noise.py --coverage PATH/coverage.py --kind t|ma|outliers [coverage tool arguments]
"""
import math, sys

import numpy as np

from load_script import load_script


def kinds():
    def t(rng, a):
        return rng.standard_t(5, size=a.n) / math.sqrt(5 / 3)

    def ma(rng, a):
        w = rng.normal(size=a.n + 1)
        return (w[1:] + 0.7 * w[:-1]) / math.sqrt(1 + 0.49)

    def outliers(rng, a):
        w = rng.normal(size=a.n)
        hit = rng.random(a.n) < 0.01
        return w + hit * 6.0 * rng.choice([-1.0, 1.0], size=a.n)

    return {"t": t, "ma": ma, "outliers": outliers}


def main():
    argv = sys.argv[1:]
    path, kind = None, None
    if "--coverage" in argv:
        i = argv.index("--coverage")
        path = argv[i + 1]
        del argv[i:i + 2]
    if "--kind" in argv:
        i = argv.index("--kind")
        kind = argv[i + 1]
        del argv[i:i + 2]
    if not path or kind not in kinds():
        sys.exit(__doc__)
    tool = load_script(path, "coverage_tool")
    tool.noise = kinds()[kind]
    sys.argv = [path] + argv
    print(f"noise: {kind}")
    tool.main()


if __name__ == "__main__":
    main()
