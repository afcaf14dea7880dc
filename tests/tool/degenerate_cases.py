"""Degenerate and hostile data sets with the verdict each must get, for both
fronts (tests/tool/test_degenerate.py runs them through the command,
python/tests/test_degenerate.py through tf1.fit).

Each case: data (u, y), the form, options by keyword name (as tf1.fit takes
them), the expected status, and a check of the JSON report.
"""
import math
import re
from dataclasses import dataclass, field
from typing import Callable

import numpy as np
import pytest

TRUE = (0.5, 0.25, -0.8)


def model_output(params, u):
    b0, b1, a1 = params
    y = np.empty_like(u)
    past_u = past_y = 0.0
    for k, uk in enumerate(u):
        y[k] = b0 * uk + b1 * past_u - a1 * past_y
        past_u, past_y = uk, y[k]
    return y


def prbs(n, seed=1):
    return np.where(np.random.default_rng(seed).random(n) < 0.5, -1.0, 1.0)


def measured(params=TRUE, n=400, noise=0.01, u=None):
    u = prbs(n) if u is None else u
    return u, model_output(params, u) + noise * np.random.default_rng(2).standard_normal(u.size)


U, Y = measured()


def near(name, value, rel):
    def check(r):
        assert r["params"][name] == pytest.approx(value, rel=rel)
    return check


def reason_has(key, words):
    def check(r):
        assert r[key] is None and words in r[f"{key}_reason"], (r[key], r.get(f"{key}_reason"))
    return check


def all_of(*checks):
    def check(r):
        for c in checks:
            assert c(r) in (None, True), r
    return check


# The data are the raw model's from rest at 0, and the cases test the fit's
# arithmetic at the extremes: the raw model at the delay they were made with.
RAW_MODEL = {"center": "none", "delay": 0}


@dataclass
class Case:
    name: str
    u: np.ndarray
    y: np.ndarray
    status: str
    form: int = 3
    options: dict = field(default_factory=dict)
    check: Callable = lambda r: None

    def __post_init__(self):
        self.options = {**RAW_MODEL, **self.options}
    # Nonzero: the estimate must be that of the order-one data times `scale`
    # (b0 and b1; a1 as it is), within this relative error, or exactly if negative.
    like_order_one: float = 0.0
    scale: float = 1.0


CASES = [
    Case("order one", U, Y, "converged", check=near("a1", TRUE[2], 1e-2)),
    # Rounded by the factor, the data take their own path to the estimate,
    # which each fit finds within its tolerance.
    Case("y of order 1e300", U, Y * 1e300, "converged", like_order_one=1e-9, scale=1e300,
         check=reason_has("rss", "beyond the range of doubles")),
    Case("data times 1e-300", U * 1e-300, Y * 1e-300, "converged", like_order_one=1e-9,
         check=reason_has("rss", "below the range of doubles")),
    Case("y times 2^900 exactly", U, np.ldexp(Y, 900), "converged", like_order_one=-1, scale=2.0**900),
    Case("data times 2^-1000 exactly", np.ldexp(U, -1000), np.ldexp(Y, -1000), "converged", like_order_one=-1),
    Case("subnormal data, 1e-310", U * 1e-310, Y * 1e-310, "converged", like_order_one=1e-9),
    Case("gain y/u beyond doubles", U * 1e-300, Y * 1e300, "non_finite",
         check=lambda r: "cannot be fitted in double precision" in r["message"] and r["params"]["b0"] is None
         and "beyond the range of doubles" in r["params_reason"]),
    Case("all zero", 0 * U, 0 * Y, "rank_deficient",
         check=all_of(reason_has("fit_percent", "y is constant"), reason_has("aic", "perfect fit"),
                      reason_has("covariance", "rank deficient"))),
    Case("constant u", np.ones(400), measured(u=np.ones(400))[1], "converged", form=2,
         check=near("a1", TRUE[2], 0.05)),
    Case("constant y", U, np.full(400, 2.0), "rank_deficient",
         check=all_of(reason_has("fit_percent", "y is constant"), lambda r: "y is constant" in r["message"]
                      and r["withheld"] and r["pi_tuning"] is None if "pi_tuning" in r else r["withheld"])),
    Case("a perfect fit", U, 0.5 * U, "converged", form=2,
         check=all_of(reason_has("aic", "perfect fit"), reason_has("bic", "perfect fit"))),
    # A pole-zero cancellation (b1 = a1 b0 at b1 = a1 = 0): the data cannot tell the parameters apart.
    Case("a perfect fit, cancelling pole and zero", U, 0.5 * U, "rank_deficient", form=3),
    Case("unstable system, a1 = -1.05, allowed", *measured((0.5, 0.25, -1.05)), "converged",
         options={"unstable": "allow"},
         check=all_of(near("a1", -1.05, 1e-6), lambda r: r["fit_percent"] > 99.99,
                      lambda r: r["initial"]["a1"] == pytest.approx(-1.05, rel=1e-3))),
    # Reflected by default, but the data are those of an unstable system: not "converged".
    Case("unstable system, a1 = -1.05, reflected", *measured((0.5, 0.25, -1.05)), "unstable",
         check=lambda r: bool(re.search(r"reflected .*a1 = -1\.05 -> -0\.952", r["start"])) and r["withheld"]
         and ("unstable_alternative" in r or not r["stable"])),
    # Trial points with |a1| > 1.43 overflow over 2000 samples: they must be
    # rejected, not taken for an improvement.
    Case("overflowing trial points", *measured(n=2000), "converged", options={"init": (0.01, 0.01, 0.0)},
         check=near("a1", TRUE[2], 1e-2)),
    Case("overflowing start", *measured(n=2000), "non_finite", options={"init": (0.5, 0.25, -1.6)},
         check=lambda r: "starting point" in r["message"]),
]

def write_csv(path, u, y):
    # %.17g reads back as the same double, subnormals included.
    np.savetxt(path, np.c_[u, y], delimiter=",", header="u,y", comments="", fmt="%.17g")
    return path


def command_flags(case):
    """The case's form and options as `tf1 fit` flags."""
    out = ["--form", str(case.form)]
    for key, value in case.options.items():
        out += [f"--{key.replace('_', '-')}", ",".join(map(repr, value)) if isinstance(value, tuple) else str(value)]
    return out


NON_FINITE_WITHOUT_REASON = re.compile(r"(?i)\bnan\b|-?\binf\b(?! \()")


# Fields that are null because the option that fills them was not given.
# columns and dialect: null for data given as arrays, not read from a file.
NULL_WHEN_NOT_ASKED = {"decimation", "time_column", "ts_source", "columns", "dialect", "oversampling"}


def nulls_without_reason(r):
    """Names of null numbers that have no `<name>_reason` beside them."""
    missing = []
    for key, value in r.items():
        if key.endswith("_reason") or key in NULL_WHEN_NOT_ASKED:
            continue
        has_reason = f"{key}_reason" in r
        if value is None and not has_reason:
            missing.append(key)
        elif isinstance(value, dict) and key in ("params", "stderr", "initial"):
            if any(v is None for v in value.values()) and not has_reason:
                missing.append(key)
        elif key == "covariance" and value is not None:
            if any(v is None for row in value for v in row) and not has_reason:
                missing.append(key)
    return missing


def check_report(case, r, text, reference_report=None):
    """The verdicts every front must give for `case`."""
    assert r["status"] == case.status, (r["status"], r["message"])
    assert not nulls_without_reason(r), nulls_without_reason(r)
    if r["status"] == "converged":
        assert all(v is not None and math.isfinite(v) for v in r["params"].values())
        assert r["stderr"] is not None and all(v is not None for v in r["stderr"].values())
    bad = NON_FINITE_WITHOUT_REASON.findall(text)
    assert not bad, f"non-finite numbers without a reason in the text report:\n{text}"
    assert case.check(r) in (None, True), r
    if case.like_order_one and reference_report is not None:
        for key in ("params", "stderr"):
            for name, value in reference_report[key].items():
                expected = value * (case.scale if name != "a1" else 1.0)
                if case.like_order_one < 0:  # a power of two: exactly
                    assert r[key][name] == expected, (key, name, r[key][name], expected)
                else:
                    assert r[key][name] == pytest.approx(expected, rel=case.like_order_one), (key, name)
        assert r["fit_percent"] == pytest.approx(reference_report["fit_percent"], rel=1e-9)
