"""FitResult.write_report: the engine's HTML page from Python."""
import re

import numpy as np
import pytest

import tf1


def test_write_report_writes_the_page_of_the_fit(tmp_path):
    u = np.where(np.random.default_rng(8).random(400) < 0.5, -1.0, 1.0)
    y = tf1.simulate((0.5, 0.25, -0.8), u) + 0.01 * np.random.default_rng(9).standard_normal(400)
    r = tf1.fit(u, y, ts=0.5, center="mean")
    out = tmp_path / "fit.html"
    r.write_report(out)
    page = out.read_text(encoding="utf-8")
    for part in ("fig-time-series", "fig-step-response", "fig-autocorrelation", "tab-estimates", "time (s)"):
        assert part in page, part
    assert f"<td>{r.params[0]:.9g}</td>" in page
    options = dict(re.findall(r'<th scope="row">--([a-z-]+)</th><td>([^<]*)</td>', page))
    assert options == {"center": "mean", "form": "3", "ts": "0.5"}


def test_write_report_to_an_unwritable_place_raises(tmp_path):
    u = np.where(np.random.default_rng(8).random(200) < 0.5, -1.0, 1.0)
    r = tf1.fit(u, tf1.simulate((0.5, 0.25, -0.8), u))
    with pytest.raises(ValueError, match="cannot write"):
        r.write_report(tmp_path / "no" / "such" / "fit.html")
