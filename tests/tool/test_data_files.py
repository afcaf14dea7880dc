"""Data files as loggers write them: a time column in seconds or ISO 8601,
uneven spacing, a decimal comma, columns nothing uses.  Each file holds the
same record, so every readable one gives the fit of the plain u,y file."""
import pytest

from conftest import EXAMPLES, fit_json, run
from data_file_cases import CASES, REFUSED, write

PARAMS = (0.5, 0.25, -0.8)


def plain_rows(simulate):
    lines = simulate(PARAMS, n=200, noise=0.01).read_text().splitlines()
    assert lines[0] == "u,y"
    return [line.split(",") for line in lines[1:]]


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


def test_validation_clock_is_not_judged_when_the_fit_has_no_sample_time(simulate, tmp_path):
    rows = plain_rows(simulate)
    fitted = tmp_path / "fitted.csv"
    fitted.write_text("u,y\n" + "".join(f"{u},{y}\n" for u, y in rows))
    other = tmp_path / "other.csv"
    other.write_text("t,u,y\n" + "".join(f"{2 * k},{u},{y}\n" for k, (u, y) in enumerate(rows)))
    [r] = fit_json(fitted, "--validate", other)
    assert r.get("ts") is None and r["validation"]["notes"] == []


def german_heater(simulate, tmp_path, encoding="cp1252"):
    """The record as a spreadsheet in a German locale saves it: semicolons,
    decimal commas, CR LF, the header in the Windows code page, named columns
    with units and no column named u or y."""
    rows = plain_rows(simulate)
    lines = ["Zeit [s];Heizleistung [%];Temperatur [°C]"]
    lines += [f"{2 * k};{u};{y}".replace(".", ",") for k, (u, y) in enumerate(rows)]
    path = tmp_path / "Ofen 2.csv"
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode(encoding))
    return path, rows


def test_a_german_spreadsheet_file_fits_with_no_option_and_says_which_column_is_which(simulate, tmp_path):
    path, rows = german_heater(simulate, tmp_path)
    [plain] = fit_json(tmp_path / "data.csv", "--ts", "2", "--delay", "1")
    table = tmp_path / "Tabelle.csv"
    [r] = fit_json(path, "--delay", "1")
    assert r["params"] == plain["params"] and r["ts"] == 2
    # The table's u and y as the file wrote them: with the raw model (a
    # centring, the default's too, writes them back to 15 digits).
    fit_json(path, "--delay", "1", "--center", "none", "--save", table)
    assert r["columns"]["u"] == {"column": 2, "header": "Heizleistung [%]", "name": "Heizleistung", "unit": "%"}
    assert r["columns"]["y"] == {"column": 3, "header": "Temperatur [°C]", "name": "Temperatur", "unit": "°C"}
    assert r["time_column"]["name"] == "Zeit [s]"
    assert r["dialect"] == {"separator": ";", "decimal": ",", "decimal_detected": True, "encoding": "windows-1252",
                            "byte_order_mark": False, "line_end": "crlf"}
    assert r["units"] == {"gain": "°C/%", "controller_gain": "%/°C", "u": "%", "y": "°C"}
    text = run("fit", path, "--delay", "1", check=0).stdout
    assert ("  columns    u = column 2 'Heizleistung [%]', y = column 3 'Temperatur [°C]', time = column 1 'Zeit [s]' "
            "(time 'Zeit [s]' by its name; of the two left, u and y by their names") in text
    assert "  file       semicolon separated, decimal comma (from the cells), header in Windows-1252 (not UTF-8)\n" in text
    # The table in the file's own dialect, units and code page, with its time column.
    raw = table.read_bytes()
    assert raw.count(b"\r\n") == len(rows) + 1 and raw.count(b"\n") == len(rows) + 1
    saved = [line.split(";") for line in raw.decode("cp1252").split("\r\n")[:-1]]
    assert saved[0] == ["Zeit [s]", "Heizleistung [%]", "Temperatur [°C]", "model [°C]", "residual [°C]"]
    for k, (u, y) in enumerate(rows):
        time, u_saved, y_saved, model, residual = (float(c.replace(",", ".")) for c in saved[1 + k])
        assert (time, u_saved, y_saved) == (2 * k, float(u), float(y))
        assert residual == pytest.approx(model - y_saved, abs=1e-12)


def test_the_header_units_stand_on_every_reading_in_them(simulate, tmp_path):
    path, _ = german_heater(simulate, tmp_path)
    [r] = fit_json(path, "--delay", "1", "--center", "initial:20")
    assert r["units"]["u"] == "%" and r["units"]["y"] == "°C"
    text = run("fit", path, "--delay", "1", "--center", "initial:20", check=0).stdout
    u0, y0 = r["operating_point"]["u"], r["operating_point"]["y"]
    d, fopdt = r["robust_derived"], r["fopdt"]
    g = lambda x: f"{x:.6g}"
    for reading in [
        f"removed: u + {g(-r['detrend']['u']['offset'])} %, y + {g(-r['detrend']['y']['offset'])} °C\n",
        f"u0 = {g(u0['value'])} % (std. dev. {g(u0['stderr'])} %, 95% [{g(u0['interval'][0])}, {g(u0['interval'][1])}] %)",
        f"y0 = {g(y0['value'])} °C (std. dev. {g(y0['stderr'])} °C,",
        f"of the DC gain {g(d['dc_gain'])} °C/%",
        f"of the equivalent's K {g(fopdt['gain']['robust_stderr'])} °C/%,",
        f"of the PI settings' Kc {g(r['pi_tuning_robust_stderr']['kc'])} %/°C,",
        f"RMS {g(r['rms'])} °C\n",
    ]:
        assert reading in text
    # The validation record: the same file with y at 1.5 times its values.
    lines = path.read_bytes().decode("cp1252").split("\r\n")
    scaled = tmp_path / "scaled.csv"
    scaled.write_bytes("\r\n".join(lines[:1] + [";".join(c[:2] + [str(float(c[2].replace(",", ".")) * 1.5).replace(".", ",")])
                                               for c in (line.split(";") for line in lines[1:] if line)]).encode("cp1252"))
    [v] = fit_json(path, "--delay", "1", "--validate", scaled)
    assert v["validation"]["rms"] != v["rms"]
    assert f"RMS {g(v['validation']['rms'])} °C\n" in run("fit", path, "--delay", "1", "--validate", scaled, check=0).stdout
    page = tmp_path / "report.html"
    run("fit", path, "--delay", "1", "--center", "initial:20", "--report", page, check=0)
    html = page.read_text(encoding="utf-8")
    u_offset, y_offset = r["detrend"]["u"]["offset"], r["detrend"]["y"]["offset"]
    assert f"less their mean of the first 20 samples ({g(u_offset)} %, {g(y_offset)} °C)" in html
    assert f"u + {g(-u_offset)} %, y + {g(-y_offset)} °C" in html and f"u0 = {g(u0['value'])} % (" in html
    # Without units in the header the readings stay bare numbers.
    [plain] = fit_json(tmp_path / "data.csv", "--delay", "1")
    assert plain["units"]["u"] is None and plain["units"]["y"] is None
    assert f"RMS {g(plain['rms'])}\n" in run("fit", tmp_path / "data.csv", "--delay", "1", check=0).stdout


@pytest.mark.parametrize("dialect,separator,decimal", [("comma", ",", "."), ("semicolon", ";", ","), ("tab", "\t", ".")])
def test_dialect_writes_the_table_as_asked(simulate, tmp_path, dialect, separator, decimal):
    path, rows = german_heater(simulate, tmp_path, encoding="utf-8-sig")
    table = tmp_path / "table.csv"
    run("fit", path, "--save", table, "--dialect", dialect, "--center", "none", check=0)  # y as written: the raw model
    raw = table.read_bytes()
    assert raw.startswith(b"\xef\xbb\xbf")  # the file's byte order mark, kept
    lines = raw.decode("utf-8-sig").split("\r\n")
    assert lines[0] == separator.join(["Zeit [s]", "Heizleistung [%]", "Temperatur [°C]", "model [°C]", "residual [°C]"])
    y = lines[1].split(separator)[2]
    assert y == rows[0][1].replace(".", decimal)


def test_dialect_is_checked_before_any_fit(simulate, tmp_path):
    p = run("fit", simulate((0.5, 0.25, -0.8)), "--save", tmp_path / "t.csv", "--dialect", "excel", check=2)
    assert "--dialect" in p.stderr and "excel" in p.stderr
    p = run("fit", simulate((0.5, 0.25, -0.8)), "--dialect", "comma", check=2)
    assert "--dialect is the dialect of --save's table" in p.stderr


def test_save_writes_date_times_as_the_file_did(simulate, tmp_path):
    from data_file_cases import stamp
    rows = plain_rows(simulate)
    path = write(tmp_path, "time,u,y", lambda k, u, y: f"{stamp(k, 0.25, '+02:00')},{u},{y}", rows)
    table = tmp_path / "table.csv"
    [r] = fit_json(path, "--save", table)
    assert r["ts"] == 0.25
    saved = [line.split(",") for line in table.read_text().splitlines()]
    assert saved[0][:3] == ["time", "u", "y"]
    assert [line[0] for line in saved[1:]] == [stamp(k, 0.25, "+02:00") for k in range(len(rows))]
