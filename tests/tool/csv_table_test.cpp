// The data-file reader directly: what it accepts, where it says a file is
// wrong, and every input the fuzzer ever kept (seeds and former crashes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include "io/column_names.h"
#include "io/csv_table.h"
#include "io/time_column.h"
#include "io/time_stamps.h"

namespace tf1::engine {
namespace {

// Runs the data-file reader from raw text to columns and checks values, line numbers and exact
// error messages. Tables of named cases drive parameterized tests: a text goes through parse_table
// in one call, or through table_layout, whose result is then handed to read_columns with the same
// text. Other tests cover date-time parsing, the step of a time column, reading on several
// threads, stored fuzz inputs and the meaning of header names. The chunked test also reuses the
// accepted and rejected texts, so a case added there is read with several thread counts too.
struct Accepted {
    const char* name;
    const char* text;
    std::vector<std::string> header;
    std::vector<std::vector<double>> columns;
};

// Expected values are listed by column, not by row: "1,2" above "3,4" gives {1, 3} and {2, 4}. An
// empty header list means that the first line was taken as data. In DecimalCommaAfterWholeNumbers
// the row 1;2 leaves the decimal mark open and 1,5 settles it, so -0,25e1 reads as -2.5.
const Accepted kAccepted[] = {
    {"CommaWithHeader", "u,y\n1,2\n3,4\n", {"u", "y"}, {{1, 3}, {2, 4}}},
    {"SemicolonCrlf", "u;y\r\n1;2\r\n3;-4e-1\r\n", {"u", "y"}, {{1, 3}, {2, -0.4}}},
    {"TabNoHeader", "1\t2\n3\t4\n", {}, {{1, 3}, {2, 4}}},
    {"WhiteSpaceRuns", "  1   2 \n\n 3 4\n", {}, {{1, 3}, {2, 4}}},
    {"QuotedHeaderCommentsAndPlus", "# test rig\n\"u\", \"y\"\n+1.5,.5\n", {"u", "y"}, {{1.5}, {0.5}}},
    {"ByteOrderMark", "\xEF\xBB\xBFu,y\n1,2\n", {"u", "y"}, {{1}, {2}}},
    {"CrOnlyLineEnds", "u,y\r1,2\r3,4\r", {"u", "y"}, {{1, 3}, {2, 4}}},
    {"MixedLineEnds", "u,y\r\n1,2\r3,4\n5,6", {"u", "y"}, {{1, 3, 5}, {2, 4, 6}}},
    {"CrOnlyWithBlankAndComment", "# rig\r\r1 2\r\r3 4\r", {}, {{1, 3}, {2, 4}}},
    // The decimal mark read off the cells where they are not split at commas.
    {"DecimalCommaWithSemicolons", "u;y\n1,5;2\n", {"u", "y"}, {{1.5}, {2}}},
    {"DecimalCommaWithTabsOnTheFirstLine", "-1,000000\t2\n", {}, {{-1}, {2}}},
    {"DecimalCommaAfterWholeNumbers", "u;y\n1;2\n1,5;-0,25e1\n", {"u", "y"}, {{1, 1.5}, {2, -2.5}}},
    {"DecimalPointWithSemicolons", "u;y\n1;2\n1.5;2\n", {"u", "y"}, {{1, 1.5}, {2, 2}}},
};

// The fixture only carries the case type; a TEST_P body gets its case from GetParam().
class AcceptedTable : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedTable, Parses) {
    const Table t = parse_table(GetParam().text, "f");
    // Headers and values are compared exactly, without a tolerance: a cell must give the same
    // double as the literal in the case.
    EXPECT_EQ(t.header, GetParam().header);
    EXPECT_EQ(t.columns, GetParam().columns);
}

// The lambda makes the case name part of the test name, so names must be unique within a table and
// use only letters and digits. The prefix Reader can be shared by several suites because the
// fixture name tells them apart.
INSTANTIATE_TEST_SUITE_P(Reader, AcceptedTable, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct Rejected {
    const char* name;
    const char* text;
    // The whole text of the exception, starting with the source name "f" that the test passes in.
    const char* message;
};

const Rejected kRejected[] = {
    {"Empty", "", "f: the file is empty"},
    {"OnlyComments", "# nothing\n\n", "f: no data (only blank or comment lines)"},
    {"HeaderOnly", "u,y\n", "f: a header and no data"},
    {"TextCell", "u,y\n1,2\n3,x4\n", "f:3:2: not a number: 'x4'"},
    {"EmptyCell", "1,2\n3,\n", "f:2:2: empty cell"},
    {"ShortRow", "# c\n1,2\n3\n", "f:3: 1 cell where 2 were expected (comma separated)"},
    {"NaN", "1,2\nnan,2\n", "f:2:1: not a finite value: 'nan'"},
    {"Overflow", "1,2\n1e999,2\n", "f:2:1: out of the range of a double: '1e999'"},
    {"OverflowOnTheFirstLine", "1e400,2\n1,2\n", "f:1:1: out of the range of a double: '1e400'"},
    {"NegativeOverflow", "u,y\n1,-1e400\n", "f:2:2: out of the range of a double: '-1e400'"},
    {"CrOnlyLineNumbers", "u,y\r1,2\r3,x\r", "f:3:2: not a number: 'x'"},
    {"DecimalCommaBelowDecimalPoints", "u;y\n1.5;2\n2,5;3\n", "f:3:1: not a number: '2,5' (a decimal comma, where the cells above have decimal points)"},
    {"QuotedDecimalCommaInACommaFile", "u,y\n\"1,5\",2\n", "f:2:1: not a number: '1,5' (a decimal comma? give --decimal-comma)"},
    {"DoubleSign", "1,2\n+-1,2\n", "f:2:1: not a number: '+-1'"},
};

class RejectedTable : public ::testing::TestWithParam<Rejected> {};

TEST_P(RejectedTable, SaysWhereAndWhy) {
    try {
        parse_table(GetParam().text, "f");
        // Without this an accepted text would pass the test silently, as the only other check sits
        // in the catch block.
        FAIL() << "accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, RejectedTable, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the columns asked for are read: a column of notes or dates beside
// them never makes the file unreadable.
struct Picked {
    const char* name;
    const char* text;
    // A definite value in each case, so the decimal mark is given here and not detected from the
    // cells.
    bool decimal_comma;
    // Column indices count from 0, and the result holds the columns in this order.
    std::vector<ColumnRequest> wanted;
    std::vector<std::vector<double>> columns;
    std::vector<std::size_t> lines;
};

const Picked kPicked[] = {
    {"UnusedIsoColumn", "when,u,y\n2024-03-01T12:00:00,1,2\n2024-03-01T12:00:04,3,4\n", false,
     {{1, CellKind::number}, {2, CellKind::number}}, {{1, 3}, {2, 4}}, {2, 3}},
    {"QuotedNoteWithTheSeparator", "u,y,note\n1,2,\"valve open, 50 %\"\n3,4,\n", false,
     {{0, CellKind::number}, {1, CellKind::number}}, {{1, 3}, {2, 4}}, {2, 3}},
    {"FirstRowBesideANoteIsData", "1,2,started\n3,4,ok\n", false, {{0, CellKind::number}, {1, CellKind::number}},
     {{1, 3}, {2, 4}}, {1, 2}},
    {"DecimalCommaSemicolons", "u;y\n-1,000000;2,5\n1;-0,25e1\n", true,
     {{0, CellKind::number}, {1, CellKind::number}}, {{-1, 1}, {2.5, -2.5}}, {2, 3}},
    {"DecimalCommaSpaces", "# rig\n1,5 2\n3 4,75\n", true, {{0, CellKind::number}, {1, CellKind::number}},
     {{1.5, 3}, {2, 4.75}}, {2, 3}},
    {"SecondsAsTimes", "t\tu\ty\n0\t1\t2\n0,5\t3\t4\n", true, {{0, CellKind::time}}, {{0, 0.5}}, {2, 3}},
    {"DateTimesFromTheFirstWholeSecond",
     "t,u,y\n2024-02-29T23:59:59.5Z,1,2\n2024-03-01T01:00:00.5+01:00,1,2\n2024-03-01 00:00:01,1,2\n", false,
     {{0, CellKind::time}}, {{0.5, 1.5, 2}}, {2, 3, 4}},
};

class PickedColumns : public ::testing::TestWithParam<Picked> {};

TEST_P(PickedColumns, ReadsOnlyThose) {
    ReadSettings settings;
    settings.decimal_comma = GetParam().decimal_comma;
    // The layout has to come from the same text and settings as the read that follows, since
    // read_columns takes it as given.
    const TableLayout layout = table_layout(GetParam().text, "f", settings);
    const Table t = read_columns(GetParam().text, "f", layout, GetParam().wanted, settings);
    EXPECT_EQ(t.columns, GetParam().columns);
    EXPECT_EQ(t.lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Reader, PickedColumns, ::testing::ValuesIn(kPicked),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadTime {
    const char* name;
    const char* text;
    const char* message;
};

// The first time cell fixes the kind of the column, so the error falls on the later cell that
// differs, whichever kind came first. The same holds for the decimal mark: 0.5 settles on the
// point, and 0,75 is then refused. 2023-02-29 has the right shape but is no day, as 2023 is not a
// leap year.
const BadTime kBadTimes[] = {
    {"NotATime", "t,u\n0,1\nsoon,2\n", "f:3:1: not a time: 'soon' (seconds, or a date-time such as 2024-03-01T12:00:00)"},
    {"NoSuchDay", "t,u\n2023-02-29T00:00:00,1\n", "f:2:1: not a time: '2023-02-29T00:00:00' (seconds, or a date-time such as 2024-03-01T12:00:00)"},
    {"SecondsAmongDateTimes", "t,u\n2024-03-01T00:00:00,1\n4,2\n", "f:3:1: seconds in a column of date-times: '4'"},
    {"DateTimeAmongSeconds", "t,u\n0,1\n2024-03-01T00:00:04,2\n", "f:3:1: a date-time in a column of seconds: '2024-03-01T00:00:04'"},
    {"DecimalCommaTime", "t;u\n0.5;1\n0,75;2\n", "f:3:1: not a time: '0,75' (a decimal comma, where the cells above have decimal points) (seconds, or a date-time such as 2024-03-01T12:00:00)"},
};

class BadTimeCell : public ::testing::TestWithParam<BadTime> {};

TEST_P(BadTimeCell, SaysWhereAndWhy) {
    const std::string text = GetParam().text;
    try {
        // Only the time column is requested, and the settings are left at their defaults.
        read_columns(text, "f", table_layout(text, "f"), {{0, CellKind::time}});
        FAIL() << "accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, BadTimeCell, ::testing::ValuesIn(kBadTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// How a file is written, as the layout reads it: what --save writes back.
struct Written {
    const char* name;
    const char* text;
    std::optional<bool> decimal_comma;  // given
    Delimiter delimiter;
    // The flag comma is the decimal mark in effect. The flag detected says that it was left to the
    // reader: it is false when the caller gave the mark, and also false for a comma separated
    // file, where a comma cannot be the decimal mark.
    bool comma, detected, cp1252, bom, crlf;
    std::vector<std::string> header;
};

// Literals such as "\xB0" "C" are split because a hex escape would otherwise take the C as a
// further digit. Headers are expected in UTF-8 whatever the file's bytes: 0x80 becomes the euro
// sign, E2 82 AC, while 0x81, which Windows-1252 leaves undefined, becomes U+0081, C2 81. A byte
// order mark sets its flag and stays out of the first name.
const Written kWritten[] = {
    {"PlainCsv", "u,y\n1.5,2\n", std::nullopt, Delimiter::comma, false, false, false, false, false, {"u", "y"}},
    {"ExcelGerman", "Zeit [s];Temperatur [\xB0" "C]\r\n0;20,5\r\n", std::nullopt, Delimiter::semicolon, true, true, true,
     false, true, {"Zeit [s]", "Temperatur [\xC2\xB0" "C]"}},
    {"Cp1252Punctuation", "\x80;\x81;\x9F;\xFF\n1;2;3;4\n", std::nullopt, Delimiter::semicolon, false, true, true, false,
     false, {"\xE2\x82\xAC", "\xC2\x81", "\xC5\xB8", "\xC3\xBF"}},
    {"Utf8WithMark", "\xEF\xBB\xBFZeit [s]\tTemperatur [\xC2\xB0" "C]\n0\t20,5\n", std::nullopt, Delimiter::tab, true, true,
     false, true, false, {"Zeit [s]", "Temperatur [\xC2\xB0" "C]"}},
    {"CommaGiven", "u;y\n1;2\n", true, Delimiter::semicolon, true, false, false, false, false, {"u", "y"}},
    {"PointGiven", "u;y\n1,5;2\n", false, Delimiter::semicolon, false, false, false, false, false, {"u", "y"}},
};

class WrittenTable : public ::testing::TestWithParam<Written> {};

TEST_P(WrittenTable, DialectAsRead) {
    const Written& w = GetParam();
    ReadSettings settings;
    // An empty optional leaves the decimal mark to be detected; true or false fixes it.
    settings.decimal_comma = w.decimal_comma;
    const TableLayout layout = table_layout(w.text, "f", settings);
    EXPECT_EQ(layout.dialect.delimiter, w.delimiter);
    EXPECT_EQ(layout.dialect.decimal_comma, w.comma);
    EXPECT_EQ(layout.dialect.decimal_detected, w.detected);
    EXPECT_EQ(layout.dialect.cp1252, w.cp1252);
    EXPECT_EQ(layout.dialect.byte_order_mark, w.bom);
    EXPECT_EQ(layout.dialect.crlf, w.crlf);
    EXPECT_EQ(layout.header, w.header);
}

INSTANTIATE_TEST_SUITE_P(Reader, WrittenTable, ::testing::ValuesIn(kWritten),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MissingCells, AreNaNWhereAllowedAndErrorsElsewhere) {
    const std::string text = "u;y\n1;2,5\n2;\n3;NA\n4;n/a\n5;#N/A\n6;NaN\n7;nan\n";
    const TableLayout layout = table_layout(text, "f");
    // The third member of a request allows missing cells in that column. Column u does not set it.
    const Table t = read_columns(text, "f", layout, {{0, CellKind::number}, {1, CellKind::number, true}});
    EXPECT_EQ(t.columns[0], (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(t.columns[1][0], 2.5);
    for (std::size_t k = 1; k < 7; ++k) EXPECT_TRUE(std::isnan(t.columns[1][k])) << k;
    // These resemble a missing mark or a placeholder but are not on the list of accepted ones, so
    // they stay errors even where missing cells are allowed.
    for (const char* cell : {"x", "NAN1", "-", "none"}) {
        const std::string bad = "u;y\n1;" + std::string(cell) + "\n";
        EXPECT_THROW(read_columns(bad, "f", table_layout(bad, "f"), {{1, CellKind::number, true}}), InputError) << cell;
    }
    // The same text and layout fail once the flag is left out, so a missing cell is an error by
    // default.
    EXPECT_THROW(read_columns(text, "f", layout, {{1, CellKind::number}}), InputError);
}

TEST(TimeStamps, SecondsSinceTheEpochInUtc) {
    EXPECT_EQ(parse_time_stamp("1970-01-01T00:00:00Z")->seconds, 0);
    EXPECT_EQ(parse_time_stamp("2000-03-01")->seconds, 951868800);
    // The offset is taken off to reach UTC: 12:00 at +0130 is 10:30 UTC, which is 5400 s less.
    EXPECT_EQ(parse_time_stamp("2024-03-01T12:00:00+0130")->seconds, 1709294400 - 5400);
    EXPECT_EQ(parse_time_stamp("1969-12-31T23:59:59")->seconds, -1);
    // The part below a second is kept apart from the whole seconds, and a comma may introduce it
    // as well as a point.
    EXPECT_DOUBLE_EQ(parse_time_stamp("2024-03-01T12:00:00,25")->fraction, 0.25);
    // The unit is the finest step the text can express: three decimals give 1e-3, and a stamp that
    // stops at the minutes gives 60.
    EXPECT_DOUBLE_EQ(parse_time_stamp("2024-03-01T12:00:00.125")->unit, 1e-3);
    EXPECT_EQ(parse_time_stamp("2024-03-01T12:00")->unit, 60);
    // Each text breaks one rule: a month, hour, second or offset out of range, an hour without
    // minutes, a month of one digit, a point without digits, trailing text, or no date.
    for (const char* bad : {"2024-13-01", "2024-03-01T24:00", "2024-03-01T12:00:60", "2024-03-01T12", "2024-3-01",
                            "2024-03-01T12:00:00.", "2024-03-01T12:00:00Zx", "2024-03-01T12:00:00+25:00", "12:00:00"})
        EXPECT_FALSE(parse_time_stamp(bad)) << bad;
}

struct Spacing {
    const char* name;
    std::vector<double> times;
    // The resolution of the written times in seconds, which decides how far a time may lie from an
    // even grid.
    double unit;
    std::optional<double> step;
    // Empty when the spacing is even. Otherwise it names the first break, and step is empty.
    const char* uneven;
};

// The 30 Hz times differ by 33 or 34 ms, yet each lies within a third of a millisecond of k/30,
// less than the unit, so the column counts as even. In OneSecondOffInWholeSeconds 13 lies a full
// unit from 12 and is refused; it makes two uneven steps, 5 s and 3 s, of which the first is
// described and the other counted.
const Spacing kSpacings[] = {
    {"Even", {0, 4, 8, 12}, 1, 4, ""},
    {"TenthsToTwelveDigits", {0, 0.1, 0.2, 0.30000000000000004, 0.4}, 0.1, 0.1, ""},
    {"ThirtyHertzInMilliseconds", {0, 0.033, 0.067, 0.1, 0.133, 0.167, 0.2}, 0.001, 0.0333333333333, ""},
    {"AMissingSample", {0, 4, 8, 16, 20}, 1, std::nullopt,
     "line 4 comes 8 s after line 3, where the steps are 4 s"},
    {"OneSecondOffInWholeSeconds", {0, 4, 8, 13, 16, 20, 24, 28, 32}, 1, std::nullopt,
     "line 4 comes 5 s after line 3, where the steps are 4 s (and one more uneven step)"},
    {"Backwards", {0, 4, 8, 4, 16}, 1, std::nullopt,
     "line 4 comes 4 s before line 3, where the steps are 4 s (and one more uneven step)"},
    {"Repeated", {0, 0, 1}, 1, std::nullopt, "line 2 comes at the same time as line 1, where the steps are 1 s"},
};

class TimeSpacing : public ::testing::TestWithParam<Spacing> {};

TEST_P(TimeSpacing, GivesTheStepOrWhereItBreaks) {
    std::vector<std::size_t> lines;
    for (std::size_t k = 0; k < GetParam().times.size(); ++k) lines.push_back(k + 1);
    const TimeColumn c = time_column_spacing("'t'", GetParam().times, lines, GetParam().unit);
    // An exact comparison: 0.2 / 6 has to come back as 0.0333333333333, that is, rounded to twelve
    // significant digits.
    EXPECT_EQ(c.step, GetParam().step);
    EXPECT_EQ(c.uneven, GetParam().uneven);
}

INSTANTIATE_TEST_SUITE_P(Reader, TimeSpacing, ::testing::ValuesIn(kSpacings),
                         [](const auto& info) { return std::string(info.param.name); });

// A long text is read in chunks of whole lines on threads: the rows, their
// line numbers, the values and the first error must be those of one thread
// wherever the chunks' borders fall (after a CR LF, among blank lines and
// comments, next to a quoted cell or the bad line itself).
struct ReadOutcome {
    std::vector<std::string> header;
    // One vector for each requested column, in the order of the request.
    std::vector<std::vector<std::uint64_t>> bits;  // the values' bits: NaN compares too
    std::vector<std::size_t> lines;
    std::string error;
    // Compares all four members, so a new member joins the comparison by itself.
    bool operator==(const ReadOutcome&) const = default;
};

// Reads all columns of a text with the given number of threads and returns either the rows or the
// error message. The result fields are filled after read_columns has returned, so a failed read
// leaves them empty and two failures compare by message alone.
ReadOutcome read_with(const std::string& text, int threads, bool missing_allowed) {
    ReadSettings settings;
    settings.threads = threads;
    // The size from which a text is read in chunks; zero lets even the short texts of these tests
    // be split.
    settings.chunked_from = 0;
    ReadOutcome out;
    try {
        const TableLayout layout = table_layout(text, "f", settings);
        std::vector<ColumnRequest> wanted;
        // Requests the columns from last to first, so the order of the request differs from that
        // of the file. The test comes before the decrement, which lets the unsigned index reach 0
        // and handles a width of 0.
        for (std::size_t c = layout.width; c-- > 0;) wanted.push_back({c, CellKind::number, missing_allowed});
        const Table t = read_columns(text, "f", layout, wanted, settings);
        out.header = t.header;
        out.lines = t.lines;
        for (const std::vector<double>& column : t.columns) {
            std::vector<std::uint64_t> b(column.size());
            // Copying the bytes avoids comparing doubles, where NaN differs from itself and 0
            // equals -0.
            std::memcpy(b.data(), column.data(), column.size() * sizeof(double));
            out.bits.push_back(b);
        }
    } catch (const InputError& e) {
        out.error = e.what();
    }
    return out;
}

TEST(ChunkedReading, SameRowsValuesAndErrorsAsOneThread) {
    std::vector<std::string> texts;
    const char* ends[] = {"\n", "\r\n"};
    // Rows of every kind of line, the bad cell at each position in turn.
    for (const char* end : ends)
        for (int bad = -1; bad < 23; ++bad)
            for (const bool header : {true, false}) {
                // The header variant puts a byte order mark, a comment and a blank line before the
                // names, and one name contains the separator inside quotes. Line numbers and cell
                // splitting therefore have something to get wrong before the first row.
                std::string t = std::string(header ? "\xEF\xBB\xBF# rig 3\n\nu,\"y, out\",note" : "") + (header ? end : "");
                for (int k = 0; k < 23; ++k) {
                    // Row 3 starts as "3.1,-3e-3," so that values differ from row to row and a
                    // swapped or lost row would show.
                    std::string row = std::to_string(k) + "." + std::to_string(k * 7 % 10) + ",-" + std::to_string(k) + "e-3,";
                    row += k % 4 == 0 ? "\"valve, open\"" : k % 4 == 1 ? "NA" : "ok";
                    // Replaces rows 2, 7, 12, 17 and 22 by ones with NA in the first cell and
                    // nothing in the last.
                    if (k % 5 == 2) row = "NA," + std::to_string(k) + ",";
                    // Comes last so that the damage also replaces an NA row. Its kind follows from
                    // the row: row 3 becomes "3,x3,n", row 4 becomes "1,2", one cell short, and
                    // row 5 becomes "1,,3" with an empty cell. A value of -1 for bad damages no
                    // row.
                    if (k == bad) row = k % 3 == 0 ? std::to_string(k) + ",x" + std::to_string(k) + ",n" : k % 3 == 1 ? "1,2" : "1,,3";
                    // Rows 3, 9, 15 and 21 end in a lone CR, which mixes line ends within one
                    // text.
                    t += row + (k % 6 == 3 ? "\r" : end);
                    // Rows 4, 11 and 18 are followed by a comment and a blank line, which yield no
                    // row but still count as lines.
                    if (k % 7 == 4) t += std::string("# note") + end + end;
                }
                texts.push_back(t);
                // With CR LF ends this drops just the LF, so the text then ends in a lone CR.
                texts.push_back(t.substr(0, t.size() - 1));  // the last line without its end
            }
    for (const Accepted& a : kAccepted) texts.emplace_back(a.text);
    for (const Rejected& r : kRejected) texts.emplace_back(r.text);
    texts.emplace_back("1\t2\n\n\n3\t4\n5\t6\r7\t8\n");
    texts.emplace_back("u,y\r\n1,2\r\n");
    std::size_t chunked_errors = 0;
    for (const std::string& text : texts)
        for (const bool missing_allowed : {false, true}) {
            const ReadOutcome one = read_with(text, 1, missing_allowed);
            // Counts the failing single-thread reads, so that the check after the loop can tell
            // whether errors were compared at all.
            chunked_errors += !one.error.empty();
            for (const int threads : {2, 3, 4, 5, 7, 11})
                EXPECT_TRUE(read_with(text, threads, missing_allowed) == one)
                    << threads << " threads, " << (one.error.empty() ? "no error" : one.error) << ", text:\n" << text;
        }
    EXPECT_GT(chunked_errors, 40u);  // the bad rows are found, at their lines
}

TEST(ChunkedReading, ErrorsAtTheirOwnLines) {
    // The first bad line in the file's order, not the first chunk to fail.
    std::string text = "u,y\n";
    for (int k = 0; k < 200; ++k) text += k == 150 || k == 60 ? "1,a\n" : "1,2\n";
    for (const int threads : {1, 4, 9})
        EXPECT_EQ(read_with(text, threads, true).error, "f:62:2: not a number: 'a'") << threads;
    const ReadOutcome rows = read_with("# c\r\n\r\nu,y\r\n1,2\r\n\r\n3,4\r5,6\n", 3, true);
    EXPECT_EQ(rows.lines, (std::vector<std::size_t>{4, 6, 7}));
}

TEST(Reader, ReplaysEveryKeptFuzzInput) {
    int replayed = 0;
    for (const char* dir : {TF1_FUZZ_DIR "/corpus", TF1_FUZZ_DIR "/crashes"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            // Binary mode keeps the bytes as stored; text mode could change the line ends on some
            // platforms.
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            for (const bool decimal_comma : {false, true}) {
                ReadSettings settings;
                settings.decimal_comma = decimal_comma;
                try {
                    // An input may be accepted or refused with InputError. Any other exception
                    // leaves the loop and fails the test, and an accepted table must have columns
                    // of equal length.
                    const Table t = parse_table(text.str(), entry.path().string(), settings);
                    for (const auto& column : t.columns) EXPECT_EQ(column.size(), t.rows());
                } catch (const InputError&) {
                }
            }
            ++replayed;
        }
    }
    // Guards against empty directories, with which the loop would pass without reading anything.
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tf1::engine

namespace tf1::engine {
namespace {

// What a header's name says: its unit, a time column, an input or an output.
struct Named {
    const char* header;
    const char* name;
    const char* unit;
    bool time;
    int role;  // +1 input, -1 output, 0 neither
};

// A unit may stand in square brackets, in parentheses or after a slash. A header that is nothing
// but "[s]" keeps it as its name and has no unit. Time names match in any case, as TIME shows, and
// a name with both an input and an output word gets no role.
const Named kNamed[] = {
    {"Temperatur [\xC2\xB0" "C]", "Temperatur", "\xC2\xB0" "C", false, -1},
    {"Heizleistung (%)", "Heizleistung", "%", false, 1},
    {"Druck / bar", "Druck", "bar", false, -1},
    {"Ventilstellung", "Ventilstellung", "", false, 1},
    {"Zeit [s]", "Zeit", "s", true, 0},
    {"TIME", "TIME", "", true, 0},
    {"elapsed (min)", "elapsed", "min", true, 0},
    {"t", "t", "", true, 0},
    {"u", "u", "", false, 1},
    {"PV", "PV", "", false, -1},
    {"[s]", "[s]", "", false, 0},
    {"Heizkreis Temperatur Leistung", "Heizkreis Temperatur Leistung", "", false, 0},  // both: neither
    {"Sensor 3", "Sensor 3", "", false, 0},
};

TEST(ColumnNames, NameUnitTimeAndRole) {
    for (const Named& n : kNamed) {
        const ColumnName c = split_column_name(n.header);
        EXPECT_EQ(c.name, n.name) << n.header;
        EXPECT_EQ(c.unit, n.unit) << n.header;
        EXPECT_EQ(named_as_time(n.header), n.time) << n.header;
        // The role is checked only for columns not named as time, so the 0 in the time rows is a
        // filler and not an expected result.
        if (!n.time) {
            EXPECT_EQ(input_or_output_name(n.header), n.role) << n.header;
        }
    }
}

}  // namespace
}  // namespace tf1::engine
