"""Data files as loggers write them, for the command's tests and the Python
binding's: each holds the same record of u and y, with a time column in
seconds or ISO 8601, evenly spaced or not, a decimal comma, or columns that
nothing uses.  The arguments are the command's; python_keywords() spells
them as keywords."""
import datetime


def stamp(k, step=2.0, zone="Z"):
    """The k-th of a series of ISO 8601 date-times, `step` seconds apart."""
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
    ("decimal comma read off the cells", "u;y", lambda k, u, y: f"{decimal_comma(u)};{decimal_comma(y)}", [], None, []),
    # No column named u or y: the time column by its name or as the one that
    # rises throughout, then the input by its name or its held levels.
    ("named headers with units", "Zeit [s];Heizleistung [%];Temperatur [°C]",
     lambda k, u, y: f"{decimal_comma(str(0.1 * k))};{decimal_comma(u)};{decimal_comma(y)}", [], 0.1, []),
    ("output first, by name", "time,Level,Valve", lambda k, u, y: f"{2 * k},{y},{u}", [], 2, []),
    ("unnamed, by the values", "a,b,c", lambda k, u, y: f"{k},{u},{y}", [], 1, []),
    ("one named, the other left", "u,x", lambda k, u, y: f"{u},{y}", [], None, []),
    ("given by number", "a,b,c", lambda k, u, y: f"{y},{y},{u}", ["--u", "3", "--y", "1"], None, []),
]

REFUSED = [
    ("a missing sample", "t,u,y", lambda k, u, y: f"{4 * k + (4 if k >= 50 else 0)},{u},{y}", [],
     ["the time column 't' is not evenly spaced: line 52 comes 8 s after line 51, where the steps are 4 s",
      "give --ts to fit them as evenly spaced anyway, or --time none"]),
    ("time going back", "t,u,y", lambda k, u, y: f"{4 * k if k != 10 else 0},{u},{y}", [],
     ["line 12 comes 36 s before line 11"]),
    ("a clock change in ISO 8601", "time,u,y", lambda k, u, y: f"{stamp(k + (1800 if k >= 30 else 0))},{u},{y}", [],
     ["line 32 comes 3602 s after line 31"]),
    ("a decimal comma below decimal points", "u;y", lambda k, u, y: f"{u};{y if k < 5 else decimal_comma(y)}", [],
     ["log.csv:7:", ": not a number: '", "(a decimal comma, where the cells above have decimal points)"]),
    ("no rule tells the columns apart", "a,b,c", lambda k, u, y: f"{k},{y},{y}", [],
     ["which column is the input u and which the output y?", "neither the names 'b' and 'c' nor their values",
      "the header names 1 'a', 2 'b', 3 'c': give --u and --y (a header name or a column number)"]),
    ("names against values", "Temperatur;Leistung", lambda k, u, y: f"{u};{y}", [],
     ["the names 'Temperatur' and 'Leistung' say the opposite of their values", "give --u and --y"]),
    ("too many columns left", "a,b,c,d", lambda k, u, y: f"{u},{y},{u},{y}", [],
     ["4 columns are left to choose from", "give --u and --y"]),
    ("--time naming u", "t,u,y", lambda k, u, y: f"{k},{u},{y}", ["--time", "u"], ["the time column u is also u"]),
    ("a bad time", "t,u,y", lambda k, u, y: f"{'soon' if k == 3 else k},{u},{y}", [], [":5:1: not a time: 'soon'"]),
]




def write(tmp_path, header, row, rows):
    """The file of a case: its header, then row(k, u, y) for each sample (u and y as text)."""
    path = tmp_path / "log.csv"
    path.write_text("\n".join([header] + [row(k, u, y) for k, (u, y) in enumerate(rows)]) + "\n")
    return path


def python_keywords(args):
    """["--time", "3", "--decimal-comma"] -> {"time": "3", "decimal_comma": True}."""
    keywords, i = {}, 0
    while i < len(args):
        name = args[i][2:].replace("-", "_")
        if name == "decimal_comma":
            keywords[name], i = True, i + 1
        else:
            keywords[name], i = args[i + 1], i + 2
    return keywords


def python_words(words):
    """A message's words as the binding spells the options."""
    for command, keyword in (("--decimal-comma", "decimal_comma=True"), ("--time none", "time='none'"), ("--ts", "ts"),
                             ("--time", "time"), ("--u", "u"), ("--y", "y")):
        words = words.replace(command, keyword)
    return words
