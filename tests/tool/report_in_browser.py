"""The report page of the shipped example, rendered in headless Chromium.

Checks from the rendered document that every picture and table is there
and has a size, that the page asked for nothing over the network and logged
nothing to the console, and saves a screenshot for a person to look at.

The page itself carries no script.  The measurements come from a copy of it
with one inline script appended, which writes the sizes of every <svg> and
<table> and the resources the page fetched into the document; Chromium's
--dump-dom hands that back.  A second, deliberately faulty copy (an image
and a style fetched from outside, a console message) proves that the checks
see what they claim to see.

usage: report_in_browser.py OUTPUT_DIR  (env TF1_TOOL, TF1_EXAMPLES)
Exit 0 pass, 1 fail, 77 skipped (no chromium and not under CI=true).
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP = 77
FIGURES = ["fig-time-series", "fig-time-series-detail", "fig-validation", "fig-validation-detail", "fig-validation-band", "fig-autocorrelation", "fig-cross-correlation", "fig-step-response"]
TABLES = ["tab-autocorrelation", "tab-cross-correlation", "tab-estimates", "tab-correlation", "tab-fit", "tab-model",
          "tab-validation", "tab-validation-tests", "tab-validation-candidates", "tab-run", "tab-options"]
MARK = "tf1-measured"
WIDTH = 1000  # the window's width in pixels, for the measurements and the screenshot

MEASURE = """<script>
window.addEventListener('load', function () { setTimeout(function () {
  var out = {items: [], height: document.documentElement.scrollHeight, width: document.documentElement.scrollWidth};
  document.querySelectorAll('svg, table').forEach(function (el) {
    var r = el.getBoundingClientRect(), drawn = 0;
    if (el.tagName.toLowerCase() === 'svg') {
      // The data's marks (curves, bands, dots), not the axes: an empty curve is a fault.
      el.querySelectorAll('polyline, polygon, circle').forEach(function (s) {
        var b = s.getBBox(); if (b.width > 0 || b.height > 0) drawn++; });
    } else {
      drawn = el.querySelectorAll('td, th').length;
    }
    out.items.push({tag: el.tagName.toLowerCase(), id: el.id, width: r.width, height: r.height, drawn: drawn});
  });
  out.resources = performance.getEntriesByType('resource').map(function (e) { return e.name; });
  var pre = document.createElement('pre');
  pre.id = 'tf1-measurements';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
  console.log('""" + MARK + """');
}, 0); });
</script>
"""

# What a self-contained page must not contain: a script, or anything that
# names another place to fetch from.
FORBIDDEN = [r"<script", r"\b(?:https?|ftp|wss?):", r"\bsrc\s*=", r"\bhref\s*=", r"url\s*\(", r"@import", r"<link\b",
             r"<iframe", r"<object", r"<embed"]


def chromium():
    return os.environ.get("TF1_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


def browser(exe, profile, *args):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile}",
             "--host-resolver-rules=MAP * ~NOTFOUND", "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return subprocess.run([exe, *flags, *args], capture_output=True, text=True, timeout=120)


def console_lines(stderr):
    return [line for line in stderr.splitlines() if ":CONSOLE" in line]


def measure(exe, page, work):
    """Renders a copy of `page` with the measuring script; returns (measurements, console lines)."""
    copy = work / (page.stem + ".measured.html")
    text = page.read_text(encoding="utf-8")
    copy.write_text(text.replace("</body>", MEASURE + "</body>"), encoding="utf-8")
    profile = tempfile.mkdtemp(dir=work)
    p = browser(exe, profile, f"--window-size={WIDTH},1000", "--virtual-time-budget=5000", "--dump-dom", copy.as_uri())
    found = re.search(r'<pre id="tf1-measurements">(.*?)</pre>', p.stdout, re.S)
    if not found:
        raise AssertionError(f"the measuring script wrote nothing (exit {p.returncode}):\n{p.stderr[-2000:]}")
    logged = [line for line in console_lines(p.stderr) if f'"{MARK}"' not in line]
    if len(console_lines(p.stderr)) == len(logged):
        raise AssertionError("the console control message is missing: console messages would go unseen")
    return json.loads(html.unescape(found.group(1))), logged


def page_faults(source, measured, logged):
    """Everything wrong with a page, as sentences; empty when it is good."""
    faults = [f"the page source contains {pattern!r}" for pattern in FORBIDDEN if re.search(pattern, source, re.I)]
    faults += [f"the page fetched {name}" for name in measured["resources"]]
    faults += [f"the page logged: {line}" for line in logged]
    by_id = {item["id"]: item for item in measured["items"]}
    for wanted, tag in [(i, "svg") for i in FIGURES] + [(i, "table") for i in TABLES]:
        item = by_id.get(wanted)
        if item is None or item["tag"] != tag:
            faults.append(f"no <{tag} id={wanted}> in the rendered page")
    for item in measured["items"]:
        if not (item["width"] > 20 and item["height"] > 20 and item["drawn"] > 0):
            faults.append(f"<{item['tag']} id={item['id']}> is rendered without a size or content: {item}")
    if measured["width"] > WIDTH:
        faults.append(f"the page is {measured['width']} pixels wide: it should fit a {WIDTH}-pixel window")
    return faults


def faulty_copy(page, work):
    """The page with an outside image and style and a console message: every check must object."""
    bad = work / "faulty.html"
    text = page.read_text(encoding="utf-8")
    text = text.replace("</style>", "body{background:url('https://tf1.invalid/bg.png')}</style>")
    text = text.replace("</body>", "<img src=\"http://tf1.invalid/x.png\" alt=\"\">"
                                   "<script>console.error('broken');</script></body>")
    text = text.replace('id="fig-step-response"', 'id="renamed"')
    bad.write_text(text, encoding="utf-8")
    return bad


def main():
    out = Path(sys.argv[1]).resolve()
    out.mkdir(parents=True, exist_ok=True)
    exe = chromium()
    if not exe:
        if os.environ.get("CI") == "true":
            print("FAIL: chromium is not installed (scripts/install-deps installs it)")
            return 1
        print("SKIP: chromium is not installed (scripts/install-deps installs it)")
        return SKIP
    tool, examples = os.environ["TF1_TOOL"], Path(os.environ["TF1_EXAMPLES"])
    work = Path(tempfile.mkdtemp(prefix="tf1-browser-"))
    try:
        # The example and its validation data fitted as scripts/run-example
        # does, where they lie, so that the page shows short names.
        for name in ("heater.csv", "heater-validation.csv"):
            shutil.copyfile(examples / name, work / name)
        page = out / "report.html"
        fit = subprocess.run([tool, "fit", "heater.csv", "--delay", "auto", "--center", "initial:30",
                              "--validate", "heater-validation.csv", "--report", page],
                             capture_output=True, text=True, cwd=work)
        if fit.returncode not in (0, 1) or not page.is_file():
            print(f"FAIL: tf1 fit --report exited {fit.returncode}: {fit.stderr}")
            return 1

        bad = faulty_copy(page, work)
        bad_measured, bad_logged = measure(exe, bad, work)
        missed = [what for what, hit in [
            ("the outside image", any("x.png" in r for r in bad_measured["resources"])),
            ("the outside style", any("bg.png" in r for r in bad_measured["resources"])),
            ("the console message", any("broken" in line for line in bad_logged)),
            ("the missing picture", any("fig-step-response" in f for f in page_faults("", bad_measured, [])))] if not hit]
        if missed:
            print("FAIL: the checks do not see " + ", ".join(missed) + " in a faulty page")
            return 1

        source = page.read_text(encoding="utf-8")
        measured, logged = measure(exe, page, work)
        faults = page_faults(source, measured, logged)

        shot = out / "report-screenshot.png"
        height = int(measured["height"]) + 10
        p = browser(exe, tempfile.mkdtemp(dir=work), f"--window-size={WIDTH},{height}", f"--screenshot={shot}",
                    page.as_uri())
        if not shot.is_file() or shot.read_bytes()[:8] != b"\x89PNG\r\n\x1a\n":
            faults.append(f"no screenshot (exit {p.returncode}): {p.stderr[-1000:]}")
        faults += [f"the page logged while its screenshot was taken: {line}" for line in console_lines(p.stderr)]

        for item in measured["items"]:
            print(f"  <{item['tag']} id={item['id']}> {item['width']:.0f} x {item['height']:.0f} px, "
                  f"{item['drawn']} marks of data or table cells")
        print(f"  page {measured['width']} x {measured['height']} px; screenshot {shot}")
        if faults:
            print("FAIL:\n  " + "\n  ".join(faults))
            return 1
        print("PASS: every picture and table rendered with a size; no request, no console message")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
