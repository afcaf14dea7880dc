"""A decimated fit reports the record it was given: the centring as asked,
and a dead time that counts the low-pass filter's delay."""
import os

import pytest

from conftest import EXAMPLES, fit_json, run

HEATER = os.path.join(EXAMPLES, "heater.csv")  # Ts = 4 s, theta = 17 s, a steady lead-in of 30 samples


def test_centring_of_the_lead_in_survives_decimation():
    [r] = fit_json(HEATER, "--ts", 4, "--center", "initial:30", "--decimate", 2)
    assert r["centering"] == "initial" and r["centering_samples"] == 30
    text = run("fit", HEATER, "--ts", 4, "--center", "initial:30", "--decimate", 2, check=0).stdout
    assert "mean of the first 30 samples removed" in text


@pytest.mark.parametrize("factor", [2, 3, 4])
def test_dead_time_of_a_decimated_fit_includes_the_filter_delay(factor):
    # The filter delays the thinned input by (K - 1)/2 input samples (2 s and
    # more here); read off the coarse model without it, theta would be that
    # much short of the full-rate fit's.
    options = ("--ts", 4, "--center", "initial:30", "--delay", "auto")
    [full] = fit_json(HEATER, *options)
    [coarse] = fit_json(HEATER, *options, "--decimate", factor)
    shift = coarse["decimation"]["dead_time_shift"]
    assert shift == pytest.approx(4 * (factor - 1) / 2)
    theta = coarse["fopdt"]["dead_time"]["value"]
    assert abs(theta - full["fopdt"]["dead_time"]["value"]) < shift / 4
    # The PI settings are read off the same theta, for a controller at the
    # data's Ts = 4 s (tau_c = theta + Ts/2 by default).
    assert coarse["pi_tuning"]["ts"] == 4
    assert coarse["pi_tuning"]["tau_c"] == coarse["pi_tuning"]["effective_dead_time"] == theta + 2
