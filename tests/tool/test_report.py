"""--report (the HTML page) and the --plot SVG as files: content, escaping, XML."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import EXAMPLES, TOOL, run

HEATER = os.path.join(EXAMPLES, "heater.csv")
# Names with every character that XML escapes, and one that is not UTF-8.
AWKWARD_NAMES = ["a&b.csv", "x<y>.csv", 'say "hi".csv', "it's.csv", b"caf\xe9.csv"]


def xmllint():
    exe = shutil.which("xmllint")
    if exe is None:
        if os.environ.get("CI") == "true":
            pytest.fail("xmllint is not installed (scripts/install-deps installs libxml2-utils)")
        pytest.skip("xmllint is not installed")
    return exe


def fit_quietly(*args):
    """Runs tf1 fit, whose report names the file as given (maybe not UTF-8): compares bytes."""
    p = subprocess.run([TOOL, "fit", *map(str, args)], capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr


def awkward_copy(tmp_path, name):
    """The example under an awkward name; returns its path as the tool will see it."""
    path = os.path.join(os.fsencode(tmp_path), name if isinstance(name, bytes) else os.fsencode(name))
    shutil.copyfile(HEATER, path)
    return os.fsdecode(path)


@pytest.mark.parametrize("name", AWKWARD_NAMES)
def test_plot_is_well_formed_xml_for_any_file_name(tmp_path, name):
    out = tmp_path / "fit.svg"
    fit_quietly(awkward_copy(tmp_path, name), "--ts", "4", "--plot", out)
    p = subprocess.run([xmllint(), "--noout", out], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert "time (s)" in out.read_text(encoding="utf-8")


@pytest.mark.parametrize("name", AWKWARD_NAMES)
def test_report_escapes_the_file_name(tmp_path, name):
    out = tmp_path / "report.html"
    fit_quietly(awkward_copy(tmp_path, name), "--report", out)
    page = out.read_text(encoding="utf-8")  # valid UTF-8 even for a name that is not
    shown = re.search(r"<h1>Fit of (.*)</h1>", page).group(1)
    assert not re.search(r"[<>\"']", shown) and re.sub(r"&(amp|lt|gt|quot|#39);", "", shown).count("&") == 0
    # Every inline picture parses as XML on its own.
    for svg in re.findall(r"<svg .*?</svg>", page, re.S):
        p = subprocess.run([xmllint(), "--noout", "-"], input=svg, capture_output=True, text=True)
        assert p.returncode == 0, p.stderr


def test_report_holds_every_section_and_no_outside_reference(tmp_path):
    out = tmp_path / "report.html"
    fit = run("fit", HEATER, "--ts", "4", "--report", out, check=0)
    page = out.read_text(encoding="utf-8")
    for part in ['id="fig-time-series"', 'id="fig-time-series-detail"', 'id="fig-autocorrelation"',
                 'id="fig-cross-correlation"', 'id="fig-step-response"', 'id="tab-estimates"', 'id="tab-correlation"',
                 'id="tab-fit"', 'id="tab-model"', 'id="tab-run"', 'id="tab-options"', "time (s)", "\u03c4 = "]:
        assert part in page, part
    assert "fig-validation" not in page  # only with --validate
    assert not re.search(r"<script|https?:|src=|href=|url\(", page)
    # The page's estimates are the text report's.
    estimates = fit.stdout.partition("\nEstimates")[2].partition("\n\n")[0]
    for value in re.findall(r"^  (?:b0|b1|a1) +(\S+)", estimates, re.M):
        assert f"<td>{value}</td>" in page
    assert "<th scope=\"row\">--ts</th><td>4</td>" in page


@pytest.mark.parametrize("options,dead_time", [
    (["--delay", "auto", "--center", "initial:30"], True),
    (["--delay", "0", "--center", "initial:30"], False),  # no equivalent with a dead time: its reason instead
], ids=["delay 5", "no delay"])
def test_the_models_continuous_equivalent_carries_its_dead_time(tmp_path, options, dead_time):
    out = tmp_path / "report.html"
    fit = run("fit", HEATER, "--ts", "4", *options, "--report", out, check=0)
    row = re.search(r"<th scope=\"row\">continuous-time equivalent</th><td>([^<]*)</td>",
                    out.read_text(encoding="utf-8")).group(1)
    gain, tau = (re.search(rf"^  {name} +(\S+)", fit.stdout, re.M) for name in ("gain K", "time constant tau"))
    theta = re.search(r"^  dead time theta +(\S+)", fit.stdout, re.M)
    assert bool(theta) == dead_time
    if dead_time:
        assert row == f"{gain.group(1)} e^(\u2212{theta.group(1)} s) / ({tau.group(1)} s + 1)"
    else:
        assert "e^(" not in row and row.endswith(" s + 1)")


def test_without_a_sample_time_the_time_axis_counts_samples(tmp_path):
    out = tmp_path / "report.html"
    run("fit", HEATER, "--time", "none", "--report", out, check=0)
    page = out.read_text(encoding="utf-8")
    assert ">sample</text>" in page and "time (s)" not in page and "\u03c4 = " not in page


def test_report_takes_one_input_file(tmp_path):
    p = run("fit", HEATER, HEATER, "--report", tmp_path / "r.html")
    assert p.returncode == 2 and "exactly one input file" in p.stderr
    assert not (tmp_path / "r.html").exists()


def test_report_is_written_whole_or_not_at_all(tmp_path):
    out = tmp_path / "report.html"
    out.write_text("precious\n")
    bad = tmp_path / "bad.csv"
    bad.write_text("u,y\n1,2\n")
    assert run("fit", bad, "--report", out).returncode == 2
    assert out.read_text() == "precious\n"
    p = run("fit", HEATER, "--report", tmp_path / "no" / "such" / "dir.html")
    assert p.returncode == 2 and "cannot write" in p.stderr


def test_pictures_of_data_near_the_largest_double_have_numbers(tmp_path):
    # Axis spans and positions over +-1.5e308 overflow when formed as hi - lo.
    import math
    rows = ["u,y"] + [f"{1.0 if (k // 7) % 2 else -1.0},{1.5e308 * math.sin(k / 9)}" for k in range(300)]
    data = tmp_path / "huge.csv"
    data.write_text("\n".join(rows) + "\n")
    run("fit", data, "--plot", tmp_path / "huge.svg", "--report", tmp_path / "huge.html", check=None)
    for name in ("huge.svg", "huge.html"):
        text = (tmp_path / name).read_text(encoding="utf-8")
        assert not re.search(r"(?i)>[^<]*\b(nan|inf)\b", text), name
        assert re.search(r'<text[^>]*>-?1(\.\d+)?e\+308</text>', text), name  # tick labels at that scale
    p = subprocess.run([xmllint(), "--noout", str(tmp_path / "huge.svg")], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
