"""Careless calls of the binding: keywords it must not pass on silently,
extreme sample times, and outputs that cannot be made."""
import numpy as np
import pytest

import tf1


@pytest.fixture(scope="module")
def record():
    """A PRBS-driven record of 0.1 + 0.2 q^-1 over 1 - 0.9 q^-1 with a little noise."""
    rng = np.random.default_rng(7)
    u = np.repeat(rng.choice([-1.0, 1.0], 40), 8)
    y = tf1.simulate([0.1, 0.2, -0.9], u) + 0.01 * rng.standard_normal(u.size)
    return u, y


# Keywords that look like options but would be dropped or replaced by the
# binding's own values: refused by name.
@pytest.mark.parametrize("keyword", [{"plugin": "/elsewhere/libtf1.so"}, {"name": "mine"}], ids=lambda k: next(iter(k)))
def test_reserved_keywords_are_refused(record, keyword):
    with pytest.raises(ValueError, match=f"unknown option {next(iter(keyword))}"):
        tf1.fit(*record, **keyword)


@pytest.mark.parametrize("ts", [2.0 ** -1000, 2.0 ** 1000], ids=["tiny ts", "huge ts"])
def test_time_constant_standard_deviation_scales_with_ts(record, ts):
    base, scaled = (tf1.fit(*record, ts=t).report["derived"]["time_constant"] for t in (1.0, ts))
    assert scaled["value"] == base["value"] * ts
    assert scaled["stderr"] == base["stderr"] * ts


# Writers refuse a target whose folder is missing or is a file, with the
# cause, and leave nothing behind.
@pytest.mark.parametrize("writer", ["write_table", "write_plot", "write_report"])
@pytest.mark.parametrize("where,words", [("missing/out", "missing does not exist"), ("afile/out", "afile is not a folder")])
def test_writers_refuse_a_target_without_a_folder(record, tmp_path, writer, where, words):
    (tmp_path / "afile").write_text("keep\n")
    result = tf1.fit(*record)
    with pytest.raises(ValueError, match=words):
        getattr(result, writer)(tmp_path / where)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["afile"]
    assert (tmp_path / "afile").read_text() == "keep\n"


# A NUL in a path would end it early in the engine: another file would be
# read or written.  Refused, and nothing is written at the shorter path.
@pytest.mark.parametrize("writer", ["write_table", "write_plot", "write_report"])
def test_a_path_with_a_nul_is_refused_by_the_writers(record, tmp_path, writer):
    (tmp_path / "data.csv").write_text("precious\n")
    result = tf1.fit(*record)
    with pytest.raises(ValueError, match="cannot hold a NUL character"):
        getattr(result, writer)(str(tmp_path / "data.csv") + "\0.html")
    assert (tmp_path / "data.csv").read_text() == "precious\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["data.csv"]


@pytest.mark.parametrize("option", [{"validate": "{tmp}/five.csv\0.txt"}, {"center": "mean\0"}], ids=lambda o: next(iter(o)))
def test_an_option_with_a_nul_is_refused(record, tmp_path, option):
    (tmp_path / "five.csv").write_text("u,y\n1,2\n3,4\n5,6\n7,8\n9,1\n")
    name, value = next(iter(option.items()))
    with pytest.raises(ValueError, match=f"option {name}: the value cannot hold a NUL character"):
        tf1.fit(*record, **{name: value.format(tmp=tmp_path)})
