"""Every option that `tf1 SUBCOMMAND --help` lists is described in the
manual page's section of that subcommand.

Usage: check_man_page.py TOOL MANPAGE
"""
import re
import subprocess
import sys

tool, manpage = sys.argv[1], sys.argv[2]
with open(manpage, encoding="utf-8") as f:
    text = f.read().replace("\\-", "-")

# Sections by their .SH heading.
sections = {}
for part in re.split(r"^\.SH ", text, flags=re.M)[1:]:
    heading, _, body = part.partition("\n")
    sections[heading.strip().strip('"')] = body


def options(*args):
    help_text = subprocess.run([tool, *args, "--help"], capture_output=True, text=True, check=True).stdout
    listed = help_text.partition("Options:")[2]
    return sorted(set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", listed)) - {"-h", "--help"})


missing = []
for sub in ("fit", "simulate", "check"):
    body = sections.get(f"TF1 {sub.upper()}")
    if body is None:
        missing.append(f"section TF1 {sub.upper()}")
        continue
    described = set(re.findall(r"\\fB(--?[a-z][a-z-]*)\\fR", body))
    missing += [f"{sub} {o}" for o in options(sub) if o not in described]
# export takes fit's options (described under TF1 FIT) and a few of its own.
body = sections.get("TF1 EXPORT")
if body is None:
    missing.append("section TF1 EXPORT")
else:
    described = set(re.findall(r"\\fB(--?[a-z][a-z-]*)\\fR", body))
    fit_described = set(re.findall(r"\\fB(--?[a-z][a-z-]*)\\fR", sections.get("TF1 FIT", "")))
    missing += [f"export {o}" for o in options("export") if o not in described and o not in fit_described]
if "--version" not in sections.get("SYNOPSIS", ""):
    missing.append("--version in SYNOPSIS")
if missing:
    sys.exit(f"{manpage} does not describe: {', '.join(missing)}")
print(f"{manpage}: every option of fit, export, simulate and check is described")
