"""write_table and write_plot make the command's checks: never over the
fit's --validate file, never over something that is not a regular file,
and an existing file keeps its mode."""
import os
import stat

import numpy as np
import pytest

import tf1

U = np.where(np.random.default_rng(5).random(300) < 0.5, -1.0, 1.0)
Y = tf1.simulate((0.5, 0.25, -0.8), U) + 0.01 * np.cos(np.arange(300))


@pytest.fixture
def validated(tmp_path):
    path = tmp_path / "other.csv"
    path.write_text("u,y\n" + "".join(f"{a!r},{b!r}\n" for a, b in zip(U, Y)))
    return path, tf1.fit(U, Y, validate=path)


def hard_link(path):
    os.link(path, path.parent / "same.csv")
    return path.parent / "same.csv"


@pytest.mark.parametrize("target,words", [
    (lambda p: p, "same file as the input validate"),
    (hard_link, "same file as the input validate"),
    (lambda p: "/dev/null", "character device"),
    (lambda p: p.parent, "is a directory"),
], ids=["validate file", "validate file by a hard link", "/dev/null", "directory"])
@pytest.mark.parametrize("write", ["write_table", "write_plot"])
def test_writes_that_would_clobber_something_are_refused(validated, target, words, write):
    path, result = validated
    before = path.read_bytes()
    with pytest.raises(ValueError, match=words):
        getattr(result, write)(target(path))
    assert path.read_bytes() == before
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)


def test_an_existing_table_keeps_its_mode(validated, tmp_path):
    out = tmp_path / "table.csv"
    out.write_text("old\n")
    out.chmod(0o640)
    validated[1].write_table(out)
    assert stat.S_IMODE(out.stat().st_mode) == 0o640 and out.read_text().startswith("k,u,y,model,residual")
