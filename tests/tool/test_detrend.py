"""--detrend linear: a drifting record that starts at an operating point."""
import random

import pytest

from conftest import fit_json

TRUE = (0.3, 0.2, -0.9)  # K = 5, pole 0.9


def drifting(tmp_path, delay, noise=0.0, level=5.0, drift=0.01, name="drifting.csv"):
    """u about `level`, y from rest there (at 3) plus drift * k; the input `delay` samples late."""
    n, m, rows, rng = 600, 0.0, ["u,y"], random.Random(5)
    u = [level + (1.0 if (k // 7 + k // 3) % 2 == 0 else -1.0) for k in range(n)]
    for k in range(n):
        now = u[k - delay] - level if k >= delay else 0.0
        before = u[k - delay - 1] - level if k >= delay + 1 else 0.0
        m = TRUE[0] * now + TRUE[1] * before - TRUE[2] * m
        wobble = noise * rng.gauss(0.0, 1.0)
        rows.append(f"{u[k]!r},{3 + m + drift * k + wobble!r}")
    path = tmp_path / name
    path.write_text("\n".join(rows) + "\n")
    return path


def test_the_true_model_is_found_exactly(tmp_path):
    [r] = fit_json("--detrend", "linear", drifting(tmp_path, 0))
    assert [r["params"][k] for k in ("b0", "b1", "a1")] == pytest.approx(list(TRUE), abs=1e-7)
    assert r["rms"] < 1e-9


def test_validation_data_are_detrended_as_the_fit_was(tmp_path):
    other = drifting(tmp_path, 0, level=-2.0, drift=-0.03, name="other.csv")
    [r] = fit_json("--detrend", "linear", "--validate", other, drifting(tmp_path, 0))
    assert r["validation"]["fit_percent"] > 99.999


def test_a_delayed_model_is_found_to_its_first_samples(tmp_path):
    # The model's first `delay` samples see zeros where the input sat at its
    # line: a misfit there only.
    [r] = fit_json("--detrend", "linear", "--delay", "4", drifting(tmp_path, 4, noise=0.01))
    assert [r["params"][k] for k in ("b0", "b1", "a1")] == pytest.approx(list(TRUE), abs=2e-3)
    assert r["residual_tests"]["autocorrelation"]["pass"] is True
