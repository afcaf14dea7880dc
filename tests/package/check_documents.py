"""Every link in the documents of an unpacked bundle leads to something the
bundle holds: in Markdown files each link and picture to a file or folder
of the bundle and each #anchor to a heading of its file; in the text files
each relative Windows path (examples\\heater.csv, .\\python) to a file or
folder.  And no document names a path of the machine it was written on
(/home/..., /root/..., /tmp/...).  Prints each fault and exits 1 if there is one.

Usage: check_documents.py FOLDER"""
import re
import sys
import unicodedata
from pathlib import Path

INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML = re.compile(r"""(?:href|src)\s*=\s*["']([^"']+)["']""")
WINDOWS_PATH = re.compile(r"(?<![\w:\\.-])((?:\.\\)?[\w.-]+\\[\w.\\-]*)")
EXTERNAL = re.compile(r"^[a-z][a-z0-9+.-]*:", re.I)  # https:, mailto:, ...
MACHINE_PATH = re.compile(r"(?<![\w.~-])/(?:home|root|tmp|work|mnt|Users)/[\w.-]+")


def prose_lines(text):
    """The lines outside fenced and indented code blocks."""
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced and not line.startswith(("    ", "\t")):
            yield line


def without_code_spans(line):
    return re.sub(r"(`+).*?\1", "", line)


def anchors(text):
    """The #anchors of a Markdown file's headings, as GitHub makes them."""
    seen = {}
    for line in prose_lines(text):
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        slug = "".join(c for c in m.group(1).lower()
                       if c in " -_" or unicodedata.category(c)[0] in "LN").replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        yield slug if n == 0 else f"{slug}-{n}"


def dead_markdown_links(folder, path):
    text = path.read_text(encoding="utf-8")
    for line in prose_lines(text):
        line = without_code_spans(line)
        for target in [*INLINE.findall(line), *HTML.findall(line)]:
            if EXTERNAL.match(target):
                continue
            file, _, anchor = target.partition("#")
            linked = (path.parent / file).resolve() if file else path
            if folder not in [linked, *linked.parents] or not linked.exists():
                yield target, "no such file in the bundle"
            elif anchor and linked.suffix == ".md" and anchor not in set(anchors(linked.read_text(encoding="utf-8"))):
                yield target, "no such heading"


def found_on_windows(folder, parts):
    """Whether the path exists, its letters' case ignored as Windows does."""
    here = folder
    for part in parts:
        names = {p.name.lower(): p for p in here.iterdir()} if here.is_dir() else {}
        if part.lower() not in names:
            return False
        here = names[part.lower()]
    return True


def dead_windows_paths(folder, path):
    for line in path.read_text(encoding="utf-8").splitlines():
        for target in WINDOWS_PATH.findall(line):
            target = target.rstrip(".,;:)")
            parts = [p for p in target.removeprefix(".\\").split("\\") if p]
            if not any(found_on_windows(folder, parts[:-1] + [parts[-1] + ext]) for ext in ("", ".exe")):
                yield target, "no such file in the bundle"


def machine_paths(folder, path):
    for target in MACHINE_PATH.findall(path.read_text(encoding="utf-8")):
        yield target, "a path of one machine"


def main(folder):
    folder = Path(folder).resolve()
    documents = sorted([*folder.rglob("*.md"), *folder.glob("*.txt")])
    faults = 0
    for path in documents:
        links = dead_markdown_links if path.suffix == ".md" else dead_windows_paths
        for target, why in [*links(folder, path), *machine_paths(folder, path)]:
            print(f"{path.relative_to(folder)}: {target}: {why}")
            faults += 1
    print(f"{len(documents)} documents, {faults} faults")
    return 1 if faults or not documents else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
