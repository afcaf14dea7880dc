"""Data files as loggers write them: a time column in seconds or ISO 8601,
uneven spacing, a decimal comma, columns nothing uses.  Each file holds the
same record, so every readable one gives the fit of the plain u,y file."""
import datetime
import json

import pytest

from conftest import EXAMPLES, fit_json, run

PARAMS = (0.5, 0.25, -0.8)


def plain_rows(simulate):
    lines = simulate(PARAMS, n=200, noise=0.01).read_text().splitlines()
    assert lines[0] == "u,y"
    return [line.split(",") for line in lines[1:]]


def stamp(k, step=2.0, zone="Z"):
    t = datetime.datetime(2024, 3, 31, 0, 59, 0) + datetime.timedelta(seconds=k * step)
    return t.isoformat(timespec="milliseconds" if step % 1 else "seconds") + zone


def decimal_comma(x):
    return x.replace(".", ",")


# name, header, a row from (k, u, y), extra arguments, then either the
# sample time the fit reports (None: none) and words its notes hold, or
# (exit status 2) the words of the message.
CASES = [
    ("seconds in t", "t,u,y", lambda k, u, y: f"{4 * k},{u},{y}", [], 4, []),
    ("time column by number", "u,y,stamp", lambda k, u, y: f"{u},{y},{0.5 * k}", ["--time", "3"], 0.5, []),
    ("ISO 8601 in time", "time,u,y", lambda k, u, y: f"{stamp(k)},{u},{y}", [], 2, []),
    ("ISO 8601 with an offset, fractions", "Time;u;y", lambda k, u, y: f"{stamp(k, 0.25, '+02:00')};{u};{y}", [], 0.25, []),
    ("ISO 8601 in a column nothing uses", "u,y,logged", lambda k, u, y: f"{u},{y},{stamp(k)}", [], None, []),
    ("notes with commas in quotes", "u,y,note", lambda k, u, y: f'{u},{y},"valve {k}, open"', [], None, []),
    ("time column ignored", "t,u,y", lambda k, u, y: f"{4 * k},{u},{y}", ["--time", "none"], None, []),
    ("--ts agrees", "t,u,y", lambda k, u, y: f"{4 * k},{u},{y}", ["--ts", "4"], 4, []),
    ("--ts disagrees", "t,u,y", lambda k, u, y: f"{4 * k},{u},{y}", ["--ts", "2"], 2,
     ["--ts 2 s disagrees with the time column 't', whose step is 4 s"]),
    ("a missing sample with --ts", "t,u,y", lambda k, u, y: f"{4 * k + (4 if k >= 50 else 0)},{u},{y}", ["--ts", "4"], 4,
     ["not evenly spaced (line 52 comes 8 s after line 51, where the steps are 4 s)", "fitted as evenly spaced at --ts 4 s"]),
    ("decimal comma, semicolons", "t;u;y", lambda k, u, y: f"{decimal_comma(str(0.1 * k))};{decimal_comma(u)};{decimal_comma(y)}",
     ["--decimal-comma"], 0.1, []),
    ("decimal comma, tabs", "u\ty", lambda k, u, y: f"{decimal_comma(u)}\t{decimal_comma(y)}", ["--decimal-comma"], None, []),
]

REFUSED = [
    ("a missing sample", "t,u,y", lambda k, u, y: f"{4 * k + (4 if k >= 50 else 0)},{u},{y}", [],
     ["the time column 't' is not evenly spaced: line 52 comes 8 s after line 51, where the steps are 4 s",
      "give --ts to fit them as evenly spaced anyway, or --time none"]),
    ("time going back", "t,u,y", lambda k, u, y: f"{4 * k if k != 10 else 0},{u},{y}", [],
     ["line 12 comes 36 s before line 11"]),
    ("a clock change in ISO 8601", "time,u,y", lambda k, u, y: f"{stamp(k + (1800 if k >= 30 else 0))},{u},{y}", [],
     ["line 32 comes 3602 s after line 31"]),
    ("decimal comma without the option", "u;y", lambda k, u, y: f"{decimal_comma(u)};{decimal_comma(y)}", [],
     [":2:2: not a number", "(a decimal comma? give --decimal-comma)"]),
    ("--time naming u", "t,u,y", lambda k, u, y: f"{k},{u},{y}", ["--time", "u"], ["the time column u is also u"]),
    ("a bad time", "t,u,y", lambda k, u, y: f"{'soon' if k == 3 else k},{u},{y}", [], [":5:1: not a time: 'soon'"]),
]


def write(tmp_path, header, row, rows):
    path = tmp_path / "log.csv"
    path.write_text("\n".join([header] + [row(k, u, y) for k, (u, y) in enumerate(rows)]) + "\n")
    return path


@pytest.mark.parametrize("name,header,row,args,ts,notes", CASES, ids=[c[0] for c in CASES])
def test_a_readable_file_gives_the_plain_fit(simulate, tmp_path, name, header, row, args, ts, notes):
    rows = plain_rows(simulate)
    [plain] = fit_json(tmp_path / "data.csv")
    [r] = fit_json(write(tmp_path, header, row, rows), *args)
    assert r["params"] == plain["params"] and r["rss"] == plain["rss"]
    assert r.get("ts") == ts
    assert r["ts_source"] == (None if ts is None else "option" if "--ts" in args else "time_column")
    assert bool(r["notes"]) == bool(notes), r["notes"]
    for words in notes:
        assert any(words in n for n in r["notes"]), (words, r["notes"])


@pytest.mark.parametrize("name,header,row,args,words", REFUSED, ids=[c[0] for c in REFUSED])
def test_an_unreadable_file_says_where_and_why(simulate, tmp_path, name, header, row, args, words):
    p = run("fit", write(tmp_path, header, row, plain_rows(simulate)), *args, check=2)
    for w in words:
        assert w in p.stderr, p.stderr
    assert p.stdout == ""


def test_the_example_fits_at_its_t_column_step():
    heater = f"{EXAMPLES}/heater.csv"
    [from_column] = fit_json(heater, "--delay", "auto", "--center", "initial:30")
    [given] = fit_json(heater, "--delay", "auto", "--center", "initial:30", "--ts", "4")
    assert from_column["ts"] == 4 and from_column["ts_source"] == "time_column"
    assert from_column["time_column"] == {"column": 1, "name": "t", "step": 4, "uneven": None}
    assert from_column["fopdt"] == given["fopdt"] and from_column["pi_tuning"] == given["pi_tuning"]
    text = run("fit", heater, check=0).stdout
    assert "  time       Ts = 4 s, the step of the time column 't'\n" in text


def test_tau_c_takes_the_sample_time_of_the_time_column(tmp_path):
    [r] = fit_json(f"{EXAMPLES}/heater.csv", "--delay", "5", "--center", "initial:30", "--tau-c", "60")
    assert r["pi_tuning"]["tau_c"] == 60
    p = run("fit", f"{EXAMPLES}/heater.csv", "--time", "none", "--tau-c", "60", check=2)
    assert "--tau-c needs --ts or a time column" in p.stderr


def test_validation_data_on_another_clock_are_noted(simulate, tmp_path):
    rows = plain_rows(simulate)
    fitted = write(tmp_path, "t,u,y", lambda k, u, y: f"{4 * k},{u},{y}", rows)
    other = tmp_path / "other.csv"
    other.write_text("t,u,y\n" + "".join(f"{2 * k},{u},{y}\n" for k, (u, y) in enumerate(rows)))
    [r] = fit_json(fitted, "--validate", other)
    assert r["validation"]["notes"] == [
        "the time column 't' of the validation data steps by 2 s, the fit's sample time is 4 s: "
        "the model is applied sample by sample"]
