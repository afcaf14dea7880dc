"""--validate: the residual tests on the second record with the model held
fixed, the model output's band there, and the candidate delays and forms
ranked by their RSS on it."""
import math

import pytest

from conftest import fit_json, run

TRUE = (0.5, 0.25, -0.8)


def records(simulate, validation_params=TRUE, validation_delay=3, n=400):
    """The record fitted (the true model behind a delay of 3 samples) and a validation record."""
    est = simulate(TRUE, noise=0.02, seed=1, name="est.csv", n=n, delay=3)
    val = simulate(validation_params, noise=0.02, seed=2, name="val.csv", n=n, delay=validation_delay)
    return est, val


def test_a_correct_model_passes_and_its_own_candidate_is_best_on_validation(simulate):
    est, val = records(simulate)
    [r] = fit_json(est, "--delay", "auto", "--validate", val)
    v = r["validation"]
    tests = v["residual_tests"]
    for name in ("autocorrelation", "cross_correlation"):
        assert tests[name]["pass"] is True and 0.01 <= tests[name]["p_value"] <= 1, (name, tests[name])
    # With the model held fixed nothing takes degrees of freedom from the tests.
    assert tests["autocorrelation"]["dof"] == tests["cross_correlation"]["dof"] == 25
    band = v["band"]
    assert len(band["lower"]) == len(band["upper"]) == len(band["model_output"]) == v["n"]
    assert all(lo < m < hi for lo, m, hi in zip(band["lower"], band["model_output"], band["upper"]) if m != 0)
    assert 0.9 < band["inside_prediction_band"] <= 1
    ranked = v["candidates"]["ranked"]
    assert [c["validation_rss"] for c in ranked] == sorted(c["validation_rss"] for c in ranked)
    assert {c["form"] for c in ranked} == {2, 3}
    [chosen] = [c for c in ranked if c["chosen"]]
    assert (chosen["form"], chosen["delay"]) == (3, r["delay"]) and ranked[0] is chosen
    assert v["candidates"]["chosen_is_best"] is True
    assert chosen["estimation_rss"] == r["rss"]
    assert chosen["validation_rss"] == pytest.approx(v["rms"] ** 2 * v["n"], rel=1e-12)
    assert "operating point" in v["levels"]["how"] and v["levels"]["y_level"] is not None


# A validation record of another plant: the held model fails there, and the
# table ranks the candidate that matches the validation record first.
@pytest.mark.parametrize("case, params, delay, failed, best_delay", [
    ("a longer dead time", TRUE, 5, ["cross_correlation"], 5),
    ("a faster pole", (0.5, 0.25, -0.6), 3, ["cross_correlation", "autocorrelation"], None),
    # Residuals in the span of the model's Jacobian: the independence test,
    # which weighs them against the estimate's covariance, sees the gain.
    ("a gain 10% higher", (0.55, 0.275, -0.8), 3, ["cross_correlation"], None),
])
def test_a_model_that_does_not_hold_fails_on_validation(simulate, case, params, delay, failed, best_delay):
    est, val = records(simulate, params, delay)
    [r] = fit_json(est, "--delay", "auto", "--validate", val, check=None)
    v = r["validation"]
    for name in failed:
        assert v["residual_tests"][name]["pass"] is False, (case, name, v["residual_tests"][name])
    if best_delay is not None:
        assert v["candidates"]["ranked"][0]["delay"] == best_delay
        assert v["candidates"]["chosen_is_best"] is False


def test_a_short_fitted_record_does_not_fail_a_long_validation_record(simulate):
    # The estimate of 100 samples errs by far more than the noise of 4000
    # validation samples shows: the tests allow for that error.
    failed = {"autocorrelation": 0, "cross_correlation": 0}
    for seed in range(1, 21):
        est = simulate(TRUE, noise=0.02, seed=seed, name="short.csv", n=100, delay=3)
        val = simulate(TRUE, noise=0.02, seed=seed + 100, name="long.csv", n=4000, delay=3)
        [r] = fit_json(est, "--delay", 3, "--unstable", "allow", "--validate", val, check=None)
        for name in failed:
            failed[name] += r["validation"]["residual_tests"][name]["pass"] is False
    assert failed["autocorrelation"] <= 2 and failed["cross_correlation"] <= 2, failed


def write(path, u, y):
    path.write_text("u,y\n" + "".join(f"{a},{b}\n" for a, b in zip(u, y)))
    return path


# A verdict that cannot be computed says why, in the JSON and the text, never "pass".
@pytest.mark.parametrize("case, make, tests, words", [
    ("a missing y", lambda rows: [(u, "" if k == 50 else y) for k, (u, y) in enumerate(rows)],
     ["autocorrelation", "cross_correlation"], "missing"),
    ("a constant input", lambda rows: [("1", y) for _, y in rows], ["cross_correlation"], "constant"),
])
def test_a_verdict_that_cannot_be_computed_says_why(simulate, tmp_path, case, make, tests, words):
    est, val = records(simulate)
    rows = [line.split(",") for line in val.read_text().splitlines()[1:]]
    other = write(tmp_path / "other.csv", *zip(*make(rows)))
    [r] = fit_json(est, "--delay", 3, "--validate", other, check=None)
    for name in tests:
        t = r["validation"]["residual_tests"][name]
        assert t["pass"] is None and t["p_value"] is None and words in t["reason"], (case, name, t)
    text = run("fit", est, "--delay", 3, "--validate", other).stdout
    block = text[text.index("Residual tests on the validation data"):]
    assert "not computed: " in block and words in block


def test_the_given_delay_is_compared_in_both_forms_and_nothing_is_fitted_without_centring(simulate):
    est, val = records(simulate)
    [r] = fit_json(est, "--delay", 3, "--center", "none", "--validate", val)
    v = r["validation"]
    assert sorted((c["form"], c["delay"]) for c in v["candidates"]["ranked"]) == [(2, 3), (3, 3)]
    assert v["levels"]["y_level"] is None and "nothing is fitted" in v["levels"]["how"]
    # The other form misses b1 of the true model: it is worse on both records.
    two, three = sorted(v["candidates"]["ranked"], key=lambda c: c["form"])
    assert two["validation_rss"] > 2 * three["validation_rss"] and two["estimation_rss"] > 2 * three["estimation_rss"]


def test_the_text_and_the_page_show_the_tests_the_band_and_the_table(simulate, tmp_path):
    est, val = records(simulate)
    page = tmp_path / "report.html"
    out = run("fit", est, "--delay", "auto", "--validate", val, "--report", page, check=0).stdout
    block = out[out.index("Validation on"):]
    for words in ("held fixed:", "Residual tests on the validation data", "whiteness", "independence from past inputs",
                  "95% band of the model output", "Candidates ranked by validation RSS", "(chosen)",
                  "the chosen model has the lowest validation RSS"):
        assert words in block, words
    html = page.read_text(encoding="utf-8")
    for element in ('id="fig-validation-band"', 'id="tab-validation-tests"', 'id="tab-validation-candidates"',
                    "<polygon"):
        assert element in html, element


# A validation record far from the fitted one's magnitude: its fit % is
# withheld with the true reason, not as if y were constant or the model
# output not finite.
@pytest.mark.parametrize("ky, words", [(-1000, "below the range of doubles"), (1000, "beyond the range of doubles")])
def test_a_validation_record_of_another_magnitude_withholds_its_fit_with_the_reason(simulate, tmp_path, ky, words):
    est, val = records(simulate)
    lines = val.read_text().splitlines()
    head, rows = lines[0], [line.split(",") for line in lines[1:]]
    scaled = tmp_path / "scaled.csv"
    scaled.write_text(head + "\n" + "".join(
        ",".join(row[:-1] + [repr(math.ldexp(float(row[-1]), ky))]) + "\n" for row in rows))
    [r] = fit_json(est, "--delay", 3, "--validate", scaled, check=None)
    v = r["validation"]
    assert v["fit_percent"] is None and words in v["fit_percent_reason"], v["fit_percent_reason"]


# The whole validation record at another magnitude (u and y alike): in the
# fitted record's units its squares vanish or overflow, so its tests, band and
# RSS table are withheld with the reason, never read as 0 or "pass", while the
# RMS in its own units stays true.
@pytest.mark.parametrize("k, words", [(-1000, "fall below"), (1000, "exceed")])
def test_a_validation_record_of_another_magnitude_withholds_its_checks(simulate, tmp_path, k, words):
    est, val = records(simulate)
    [plain] = fit_json(est, "--delay", 3, "--validate", val)
    lines = val.read_text().splitlines()
    scaled = tmp_path / "scaled.csv"
    scaled.write_text(lines[0] + "\n" + "".join(
        ",".join(repr(math.ldexp(float(x), k)) for x in line.split(",")) + "\n" for line in lines[1:]))
    [r] = fit_json(est, "--delay", 3, "--validate", scaled, check=None)
    v = r["validation"]
    for name in ("autocorrelation", "cross_correlation"):
        t = v["residual_tests"][name]
        assert t["pass"] is None and "another magnitude" in t["reason"] and words in t["reason"], (name, t)
    assert v["band"]["lower"] is None and "another magnitude" in v["band"]["reason"]
    c = v["candidates"]
    assert c["chosen_is_best"] is None and "another magnitude" in c["reason"]
    assert all(row["validation_rss"] is None for row in c["ranked"])
    assert v["rms"] == pytest.approx(math.ldexp(plain["validation"]["rms"], k), rel=1e-6)
    text = run("fit", est, "--delay", 3, "--validate", scaled, check=None).stdout
    block = text[text.index("Validation on"):]
    assert "pass" not in block and block.count("another magnitude") >= 4, block
