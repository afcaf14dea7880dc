"""What the report page says of the fit's standing: a fit that did not
converge has its standard deviations, intervals and PI settings struck
through with the reason; the standard deviations to believe lead; the
record's decimation and removed line are stated."""
import html
import os
import re

import numpy as np
import pytest

from conftest import EXAMPLES, fit_json, run

HEATER = os.path.join(EXAMPLES, "heater.csv")
HEATER_OPTIONS = ["--delay", "5", "--center", "initial:30"]


def page_of(tmp_path, *args, status=0):
    out = tmp_path / "report.html"
    run("fit", *args, "--report", out, check=status)
    [r] = fit_json(*args, check=status)
    return out.read_text(encoding="utf-8"), r


def table(page, name):
    start = page.index(f'<table id="{name}"')
    return page[start:page.index("</table>", start)]


def struck(cells):
    return re.findall(r"<del>(.*?)</del>", cells)


@pytest.fixture
def coloured_step_test(tmp_path):
    """A step test of a lag behind a dead time with AR(1) noise (phi 0.8): the whiteness test fails."""
    rng = np.random.default_rng(5)
    u = np.zeros(800)
    u[100:450] = 1.0
    y = np.zeros(800)
    for k in range(4, 800):
        y[k] = 0.95 * y[k - 1] + 0.02 * u[k - 3] + 0.03 * u[k - 4]
    noise = np.zeros(800)
    for k in range(1, 800):
        noise[k] = 0.8 * noise[k - 1] + 0.01 * rng.standard_normal()
    path = tmp_path / "step.csv"
    path.write_text("t,u,y\n" + "".join(f"{k},{a!r},{b!r}\n" for k, (a, b) in enumerate(zip(u, y + noise))))
    return path


def test_a_fit_that_did_not_converge_has_its_uncertain_figures_struck_through(tmp_path):
    page, r = page_of(tmp_path, HEATER, *HEATER_OPTIONS, "--max-iter", "1", "--init", "0.05,0,-0.5", status=1)
    assert r["status"] == "max_iterations"
    # One decision in the result: the JSON withholds what the page strikes through.
    assert r["withheld"] is True and "the fit did not converge (max_iterations" in r["withheld_reason"]
    for name in ("fopdt", "pi_tuning"):
        assert r[name] is None and r[name + "_reason"] == "withheld: " + r["withheld_reason"]
    caution = page[page.index('id="not-converged"'):].partition("</p>")[0]
    assert "Not a result to act on:" in caution and "max_iterations" in caution and html.escape(r["message"]) in caution
    estimates = table(page, "tab-estimates")
    for name in ("b0", "b1", "a1"):
        assert f"<del>{r['stderr'][name]:.6g}</del>" in estimates
    assert len(struck(estimates)) == 3 * 4  # sd, interval, relative sd, robust sd of each
    fopdt = table(page, "tab-fopdt")
    assert len(struck(fopdt)) == 3 * 4 and f"<td>{r['derived']['pole']['value']:.6g}" not in struck(fopdt)
    pi = table(page, "tab-pi")
    assert "withheld" in pi and len(struck(pi)) >= 3  # tau_c, Kc, Ti
    summary = page[page.index('id="model-summary"'):].partition("</p>")[0]
    assert "<del>PI settings" in summary and "withheld: the fit did not converge" in summary
    assert "no band: the fit did not converge" in page


def test_a_converged_fit_strikes_nothing(tmp_path):
    page, r = page_of(tmp_path, HEATER, *HEATER_OPTIONS)
    assert "<del>" not in page and 'id="not-converged"' not in page
    # White residuals: the classical set leads, the robust one beside it.
    assert "Believe the classical standard deviations: the residuals pass the whiteness test" in page
    assert "<th>std. dev. \u2713</th>" in table(page, "tab-estimates")
    assert "<th>robust sd</th>" in table(page, "tab-fopdt")
    tau = r["fopdt"]["time_constant"]
    assert f"\u03c4 = {tau['value']:.4g} \u00b1 {tau['stderr']:.2g} s" in page


def test_robust_figures_lead_where_the_residuals_are_not_white(tmp_path, coloured_step_test):
    page, r = page_of(tmp_path, coloured_step_test, "--delay", "3")
    assert r["residual_tests"]["autocorrelation"]["pass"] is False and r["stderr_advice"]["use"] == "robust"
    tau = r["fopdt"]["time_constant"]
    summary = page[page.index('id="model-summary"'):].partition("</p>")[0]
    assert f"\u03c4 = {tau['value']:.4g} \u00b1 {tau['robust_stderr']:.2g} s" in summary
    assert "one robust sd: the residuals are not white" in summary
    fopdt = table(page, "tab-fopdt")
    assert "<th>robust sd \u2713</th>" in fopdt and "<th>robust 95% interval \u2713</th>" in fopdt
    low, high = tau["robust_interval"]
    assert f"[{low:.6g}, {high:.6g}] s" in fopdt
    assert f"<td>{r['robust_stderr']['a1']:.6g}</td>" in table(page, "tab-estimates")
    kc = r["pi_tuning_robust_stderr"]["kc"]
    assert f"<td>{r['pi_tuning']['kc']:.6g} (robust sd {kc:.6g}) (units of u per unit of y)</td>" in table(page, "tab-pi")


def test_decimation_and_the_removed_line_are_stated(tmp_path):
    page, r = page_of(tmp_path, HEATER, "--delay", "1", "--decimate", "3", "--detrend", "linear")
    d = r["decimation"]
    line = html.unescape(page[page.index('id="decimation"'):].partition("</p>")[0])
    assert f"K = 3, {d['kept']} of {d['input_n']} samples kept, fitted at Ts = {r['ts']:.6g} s" in line
    assert f"filter: {d['filter']}" in line
    assert f"dead-time shift (K \u2212 1)/2 = {d['dead_time_shift_samples']:.6g} input samples ({d['dead_time_shift']:.6g} s)" in line
    detrend = html.unescape(page[page.index('id="detrend"'):].partition("</p>")[0])
    for signal in ("u", "y"):
        offset, slope = r["detrend"][signal]["offset"], r["detrend"][signal]["slope"]
        sign = "\u2212" if slope < 0 else "+"
        assert f"{signal} \u2212 ({offset:.6g} {sign} {abs(slope):.6g} k)" in detrend
    run_table = html.unescape(table(page, "tab-run"))
    assert "K Ts = 12 s; Ts = 4 s, the step of the time column 't'" in run_table


def test_what_reading_the_file_noticed_is_on_the_page(tmp_path):
    page, r = page_of(tmp_path, HEATER, *HEATER_OPTIONS, "--ts", "5")
    [note] = r["notes"]
    assert note.startswith("--ts 5 s disagrees with the time column 't', whose step is 4 s")
    assert f'<p class="prepared">Note: {note}.</p>' in html.unescape(page)
    assert "<td>5 s (given)</td>" in table(page, "tab-run")
