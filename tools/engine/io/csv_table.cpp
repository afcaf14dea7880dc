#include "io/csv_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "io/time_stamps.h"
#include "core/numbers.h"
#include "platform/file_names.h"
#include "text/utf8.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "core/ordered_runner.h"

namespace tf1::engine {
namespace {

// How the cells' numbers are read: the decimal mark, whether it was read
// off the cells, and how the option that gives it is spelled.
struct Reading {
    bool comma = false;
    bool detected = false;
    std::string option;
};

// The lines of a text that hold data: a line ends at LF, CR LF or a lone CR
// (old Mac files); blank lines and lines starting with '#' are skipped, and
// a UTF-8 byte order mark before the first line.
class DataLines {
public:
    // first_line: the lines before text's first (a chunk of a file's text).
    explicit DataLines(std::string_view text, std::size_t first_line = 0) : text_(text), line_number_(first_line) {}

    bool next(std::string_view& line, std::size_t& number) {
        while (start_ <= text_.size()) {
            const std::size_t end = line_end(start_);
            line = text_.substr(start_, end == std::string_view::npos ? std::string_view::npos : end - start_);
            start_ = end == std::string_view::npos      ? text_.size() + 1
                     : text_.substr(end, 2) == "\r\n" ? end + 2
                                                        : end + 1;
            number = ++line_number_;
            if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
            std::string_view t = line;
            while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
            if (!t.empty() && t.front() != '#') return true;
        }
        return false;
    }

private:
    // The first CR or LF at or after `from`, or npos.  (find_first_of
    // searches the two characters with a library call per character.)
    std::size_t line_end(std::size_t from) const {
        for (std::size_t i = from; i < text_.size(); ++i)
            if (text_[i] == '\n' || text_[i] == '\r') return i;
        return std::string_view::npos;
    }

    std::string_view text_;
    std::size_t start_ = 0, line_number_ = 0;

public:
    // Where the line after the last one returned starts.
    std::size_t position() const { return std::min(start_, text_.size()); }
};

// A tab wins over a semicolon, a semicolon over a comma, so that "1,5;2,5"
// is read as two cells rather than as three; with a decimal comma, a comma
// never separates.
Delimiter detect_delimiter(std::string_view line, bool decimal_comma) {
    if (line.find('\t') != std::string_view::npos) return Delimiter::tab;
    if (line.find(';') != std::string_view::npos) return Delimiter::semicolon;
    if (!decimal_comma && line.find(',') != std::string_view::npos) return Delimiter::comma;
    return Delimiter::whitespace;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The cells of a line.  A cell in double quotes may hold the separator (a
// note such as "valve opened, 50 %"); its text is what lies between the
// quotes ("" inside stands for one quote, see header_name).
void split(std::string_view line, Delimiter d, std::vector<std::string_view>& cells) {
    cells.clear();
    if (d == Delimiter::whitespace) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i == line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            cells.push_back(line.substr(start, i - start));
        }
        return;
    }
    const char sep = d == Delimiter::comma ? ',' : d == Delimiter::semicolon ? ';' : '\t';
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && line[i] == ' ' && sep != ' ') ++i;
        if (i < line.size() && line[i] == '"') {
            // To the closing quote (a doubled quote is part of the text).
            std::size_t j = i + 1;
            while (j < line.size() && !(line[j] == '"' && (j + 1 >= line.size() || line[j + 1] != '"'))) j += line[j] == '"' ? 2 : 1;
            if (j < line.size()) {
                std::size_t after = j + 1;
                while (after < line.size() && (line[after] == ' ' || line[after] == '\t') && line[after] != sep) ++after;
                if (after == line.size() || line[after] == sep) {
                    cells.push_back(line.substr(i + 1, j - i - 1));
                    if (after == line.size()) return;
                    i = after + 1;
                    continue;
                }
            }
        }
        const std::size_t at = line.find(sep, i);
        cells.push_back(trim(line.substr(i, at == std::string_view::npos ? std::string_view::npos : at - i)));
        if (at == std::string_view::npos) return;
        i = at + 1;
    }
}

std::string header_name(std::string_view cell) {
    std::string name;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        name += cell[i];
        if (cell[i] == '"' && i + 1 < cell.size() && cell[i + 1] == '"') ++i;
    }
    return name;
}

std::string where(const std::string& name, std::size_t line) { return name + ":" + std::to_string(line); }

std::string printable(std::string_view cell) {
    std::string out;
    for (const char c : cell.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
    return cell.size() > 40 ? out + "..." : out;
}

// "-1,000000", "3,5e-2": a number with a decimal comma.
bool decimal_comma_form(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos || comma == 0) return false;
    std::string_view fraction = s.substr(comma + 1);
    const std::size_t e = fraction.find_first_of("eE");
    const std::string_view exponent = e == std::string_view::npos ? std::string_view() : fraction.substr(e + 1);
    if (e != std::string_view::npos) fraction = fraction.substr(0, e);
    auto all_digits = [](std::string_view d) {
        if (d.empty()) return false;
        for (const char c : d)
            if (c < '0' || c > '9') return false;
        return true;
    };
    std::string_view exp_digits = exponent;
    if (!exp_digits.empty() && (exp_digits.front() == '-' || exp_digits.front() == '+')) exp_digits.remove_prefix(1);
    return all_digits(s.substr(0, comma)) && all_digits(fraction) && (e == std::string_view::npos || all_digits(exp_digits));
}

// A number cell as the settings read it.
std::optional<double> number_of(std::string_view cell, const Reading& settings) {
    if (!settings.comma) return parse_double(cell);
    if (cell.find('.') != std::string_view::npos) return std::nullopt;
    std::string text(cell);
    for (char& c : text)
        if (c == ',') c = '.';
    return parse_double(text);
}

bool out_of_range(std::string_view cell, const Reading& settings) {
    if (!settings.comma) return beyond_double_range(cell);
    std::string text(cell);
    for (char& c : text)
        if (c == ',') c = '.';
    return cell.find('.') == std::string_view::npos && beyond_double_range(text);
}

// "0x1F", "-0X2a": a number written in hexadecimal, which is not read.
bool hexadecimal_form(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    for (const char c : s.substr(2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == 'p' ||
              c == 'P' || c == '-' || c == '+'))
            return false;
    return true;
}

// Could the cell be data: a number (with either decimal sign, or in
// hexadecimal, which is then refused where it stands), a number beyond the
// range of doubles, or a date-time.
bool data_like(std::string_view cell, const Reading& settings) {
    return number_of(cell, settings) || out_of_range(cell, settings) || decimal_comma_form(cell) ||
           hexadecimal_form(cell) || parse_time_stamp(cell);
}

// What to add to "not a number" when the cell says why.
std::string number_hint(std::string_view cell, const Reading& settings) {
    if (hexadecimal_form(cell)) return " (hexadecimal numbers are not read: write it in decimal)";
    if (!settings.comma && decimal_comma_form(cell))
        return settings.detected ? " (a decimal comma, where the cells above have decimal points)"
                                 : " (a decimal comma? give " + settings.option + ")";
    if (settings.comma && cell.find('.') != std::string_view::npos)
        return " (with " + settings.option + ", the decimal sign is the comma)";
    return "";
}

// Where a cell is, for a message: made into text only when there is one.
struct CellPlace {
    const std::string& name;
    std::size_t line, column;  // 1-based
    std::string text() const { return name + ":" + std::to_string(line) + ":" + std::to_string(column); }
};

// A time cell: seconds, or a date-time measured from `origin` (the first
// row's whole second, fixed by the first date-time read).
struct TimeReader {
    std::optional<bool> stamps;  // the first row's kind: date-times or numbers
    std::int64_t origin = 0;
    double unit = INFINITY;

    double read(std::string_view cell, const CellPlace& place, const Reading& settings) {
        const auto at = [&] { return place.text(); };
        if (std::optional<TimeStamp> t = parse_time_stamp(cell)) {
            if (stamps && !*stamps)
                throw InputError(at() + ": a date-time in a column of seconds: '" + printable(cell) + "'");
            if (!stamps) origin = t->seconds;
            stamps = true;
            unit = std::min(unit, t->unit);
            return static_cast<double>(t->seconds - origin) + t->fraction;
        }
        const std::optional<double> v = number_of(cell, settings);
        if (!v || !std::isfinite(*v)) {
            if (stamps && *stamps)
                throw InputError(at() + ": not a date-time like the rows before: '" + printable(cell) + "'");
            throw InputError(at() + ": not a time: '" + printable(cell) + "'" + number_hint(cell, settings) +
                             " (seconds, or a date-time such as 2024-03-01T12:00:00)");
        }
        if (stamps && *stamps) throw InputError(at() + ": seconds in a column of date-times: '" + printable(cell) + "'");
        stamps = false;
        unit = std::min(unit, last_digit_unit(cell));
        return *v;
    }
};

double number_cell(std::string_view cell, const CellPlace& place, const Reading& settings) {
    const std::optional<double> v = number_of(cell, settings);
    if (v && std::isfinite(*v)) return *v;
    const std::string at = place.text();
    if (!v && out_of_range(cell, settings))
        throw InputError(at + ": out of the range of a double: '" + printable(cell) + "'");
    if (!v) throw InputError(at + ": not a number: '" + printable(cell) + "'" + number_hint(cell, settings));
    throw InputError(at + ": not a finite value: '" + printable(cell) + "'");
}

void check_text(std::string_view text, const std::string& name) {
    if (text.empty()) throw InputError(name + ": the file is empty");
    if (text.find('\0') != std::string_view::npos) throw InputError(name + ": not a text file (it holds a NUL byte)");
}

std::string cell_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " cell" : " cells"); }

}  // namespace

const char* delimiter_name(Delimiter d) {
    switch (d) {
        case Delimiter::comma: return "comma";
        case Delimiter::semicolon: return "semicolon";
        case Delimiter::tab: return "tab";
        case Delimiter::whitespace: return "white space";
    }
    return "";
}

std::string dialect_words(const TextDialect& d) {
    std::string words = std::string(delimiter_name(d.delimiter)) + " separated, decimal " +
                        (d.decimal_comma ? "comma" : "point");
    if (d.decimal_detected) words += " (from the cells)";
    if (d.cp1252) words += ", header in Windows-1252 (not UTF-8)";
    return words;
}

bool missing_cell(std::string_view cell) {
    std::string lower;
    for (const char c : cell.substr(0, 4)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (cell.size() > 4) return false;
    return lower.empty() || lower == "na" || lower == "n/a" || lower == "nan" || lower == "#n/a";
}

namespace {

// The decimal mark of cells not split at commas: the first row below the
// header that holds a number with a fraction tells it ("12,5" a comma,
// "12.5" a point; both in one row: the point, and the comma's cell will say
// so).  A file of whole numbers reads the same either way.
bool cells_have_decimal_comma(std::string_view text, const TableLayout& layout) {
    DataLines lines(text);
    std::string_view line;
    std::size_t number = 0;
    std::vector<std::string_view> cells;
    const Reading point;
    bool first = true;
    while (lines.next(line, number)) {
        const bool skip = first && !layout.header.empty();
        first = false;
        if (skip) continue;
        split(line, layout.delimiter, cells);
        bool comma = false, dot = false;
        for (const std::string_view cell : cells) {
            if (decimal_comma_form(cell)) comma = true;
            else if (cell.find('.') != std::string_view::npos && number_of(cell, point)) dot = true;
        }
        if (comma || dot) return comma && !dot;
    }
    return false;
}

}  // namespace

TableLayout table_layout(std::string_view text, const std::string& name, const ReadSettings& settings) {
    check_text(text, name);
    DataLines lines(text);
    std::string_view first, second;
    std::size_t number = 0;
    if (!lines.next(first, number)) throw InputError(name + ": no data (only blank or comment lines)");
    TableLayout layout;
    layout.delimiter = detect_delimiter(first, settings.decimal_comma.value_or(false));
    const Reading reading{settings.decimal_comma.value_or(false), false, settings.decimal_comma_option};
    std::vector<std::string_view> cells, next;
    split(first, layout.delimiter, cells);
    layout.width = cells.size();
    // A header names what the rows below hold: a cell that is not data over
    // one that is (or, with no row below, any cell that is not data).  A
    // first row of numbers beside notes is data.
    const bool has_next = lines.next(second, number);
    if (has_next) split(second, layout.delimiter, next);
    bool header = false;
    for (std::size_t c = 0; c < cells.size(); ++c)
        header = header || (!data_like(cells[c], reading) &&
                            (!has_next || (c < next.size() && data_like(next[c], reading))));
    TextDialect& d = layout.dialect;
    d.delimiter = layout.delimiter;
    // Spreadsheets in many locales write their own code page, not UTF-8.
    d.cp1252 = header && !is_utf8(first);
    if (header)
        for (const std::string_view c : cells) layout.header.push_back(d.cp1252 ? utf8_from_cp1252(header_name(c)) : header_name(c));
    d.byte_order_mark = text.substr(0, 3) == "\xEF\xBB\xBF";
    const std::size_t lf = text.find('\n');
    d.crlf = lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
    if (settings.decimal_comma) {
        d.decimal_comma = *settings.decimal_comma;
    } else if (layout.delimiter != Delimiter::comma) {
        d.decimal_comma = cells_have_decimal_comma(text, layout);
        d.decimal_detected = true;
    }
    return layout;
}

namespace {

// The requested columns of the data lines of `text`, whose first line is
// the file's line first_line + 1; the header line is skipped when it is the
// first data line here (skip_header).
Table read_rows(std::string_view text, std::size_t first_line, bool skip_header, const std::string& name,
                const TableLayout& layout, const std::vector<ColumnRequest>& wanted, const Reading& reading) {
    Table table;
    table.columns.resize(wanted.size());
    // Room for a row per line break (an upper bound on the rows, but for a
    // file of lone CRs), so that long records are not copied as they grow.
    const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (std::vector<double>& column : table.columns) column.reserve(breaks);
    table.lines.reserve(breaks);
    TimeReader time;
    DataLines lines(text, first_line);
    std::string_view line;
    std::size_t number = 0;
    std::vector<std::string_view> cells;
    bool first = true;
    while (lines.next(line, number)) {
        const bool skip = first && skip_header;
        first = false;
        if (skip) continue;
        split(line, layout.delimiter, cells);
        if (cells.size() != layout.width) {
            // A line separated otherwise than the first: said so, at its own line.
            const Delimiter own = detect_delimiter(line, layout.dialect.decimal_comma);
            std::vector<std::string_view> own_cells;
            if (own != layout.delimiter) split(line, own, own_cells);
            const std::string other = own != layout.delimiter && own_cells.size() == layout.width
                                          ? std::string("; this line is ") + delimiter_name(own) + " separated"
                                          : std::string();
            throw InputError(where(name, number) + ": " + cell_count(cells.size()) + " where " +
                             std::to_string(layout.width) + " were expected (" + delimiter_name(layout.delimiter) +
                             " separated" + other + ")");
        }
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            const std::size_t c = wanted[k].index;
            const CellPlace at{name, number, c + 1};
            if (wanted[k].may_be_missing && missing_cell(cells[c])) {
                table.columns[k].push_back(std::nan(""));
                continue;
            }
            if (cells[c].empty()) throw InputError(at.text() + ": empty cell");
            table.columns[k].push_back(wanted[k].kind == CellKind::time ? time.read(cells[c], at, reading)
                                                                        : number_cell(cells[c], at, reading));
            if (wanted[k].kind == CellKind::time && time.stamps && *time.stamps) table.time_text.emplace_back(cells[c]);
        }
        table.lines.push_back(number);
    }
    table.time_unit = std::isfinite(time.unit) ? time.unit : 0;
    return table;
}

// The line ends of text as DataLines counts them: LF, CR LF, a lone CR.
std::size_t line_ends(std::string_view text) {
    std::size_t ends = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        ends += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    return ends;
}

// The rows below the header in chunks of whole lines, each read on its own
// thread as one thread would read it; the first error in the file's order
// is the one thrown.  nullopt when the text is not worth it.
std::optional<Table> read_rows_in_chunks(std::string_view text, const std::string& name, const TableLayout& layout,
                                         const std::vector<ColumnRequest>& wanted, const Reading& reading,
                                         const ReadSettings& settings) {
    // A time column reads its cells against the first one's kind and origin: in order.
    for (const ColumnRequest& w : wanted)
        if (w.kind != CellKind::number) return std::nullopt;
    const int threads = settings.threads > 0 ? settings.threads
                                             : static_cast<int>(std::min(8u, platform::processor_count()));
    if (threads < 2 || text.size() < settings.chunked_from) return std::nullopt;
    // The chunks start after the header line (and the file's first line, with its byte order mark).
    std::size_t begin = 0, first_line = 0;
    if (!layout.header.empty()) {
        DataLines lines(text);
        std::string_view line;
        if (!lines.next(line, first_line)) return std::nullopt;
        begin = lines.position();
    }
    // Each chunk ends just after an LF (never between CR and LF), at about
    // an equal share of the text; a file of lone CRs is one chunk.
    std::vector<std::size_t> starts{begin};
    const std::size_t count = static_cast<std::size_t>(threads), share = (text.size() - begin) / count + 1;
    for (std::size_t c = 1; c < count; ++c) {
        const std::size_t at = std::max(starts.back(), begin + c * share);
        if (at >= text.size()) break;
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos || lf + 1 >= text.size()) break;
        if (lf + 1 > starts.back()) starts.push_back(lf + 1);
    }
    starts.push_back(text.size());
    const std::size_t chunks = starts.size() - 1;
    const auto chunk = [&](std::size_t c) { return text.substr(starts[c], starts[c + 1] - starts[c]); };
    // The line numbers where each chunk starts, from the line ends before it.
    std::vector<std::size_t> before(chunks + 1, first_line);
    run_in_order<std::size_t>(
        chunks, threads, [&](std::size_t c) { return line_ends(chunk(c)); },
        [&](std::size_t c, const std::size_t* ends, const std::exception_ptr& error) {
            if (error) std::rethrow_exception(error);
            before[c + 1] = before[c] + *ends;
        });
    std::vector<Table> parts(chunks);
    std::exception_ptr first_error;
    run_in_order<Table>(
        chunks, threads,
        [&](std::size_t c) { return read_rows(chunk(c), before[c], false, name, layout, wanted, reading); },
        [&](std::size_t c, Table* part, const std::exception_ptr& error) {
            if (error && !first_error) first_error = error;
            if (part) parts[c] = std::move(*part);
        });
    if (first_error) std::rethrow_exception(first_error);
    Table table;
    std::size_t rows = 0;
    for (const Table& part : parts) rows += part.rows();
    table.columns.resize(wanted.size());
    for (std::vector<double>& column : table.columns) column.reserve(rows);
    table.lines.reserve(rows);
    for (Table& part : parts) {
        for (std::size_t k = 0; k < wanted.size(); ++k)
            table.columns[k].insert(table.columns[k].end(), part.columns[k].begin(), part.columns[k].end());
        table.lines.insert(table.lines.end(), part.lines.begin(), part.lines.end());
        part = Table{};
    }
    return table;
}

}  // namespace

Table read_columns(std::string_view text, const std::string& name, const TableLayout& layout,
                   const std::vector<ColumnRequest>& wanted, const ReadSettings& settings) {
    check_text(text, name);
    const Reading reading{layout.dialect.decimal_comma, layout.dialect.decimal_detected, settings.decimal_comma_option};
    std::optional<Table> chunked = read_rows_in_chunks(text, name, layout, wanted, reading, settings);
    Table table = chunked ? std::move(*chunked) : read_rows(text, 0, !layout.header.empty(), name, layout, wanted, reading);
    table.header = layout.header;
    if (table.rows() == 0) throw InputError(name + ": a header and no data");
    return table;
}

Table parse_table(std::string_view text, const std::string& name, const ReadSettings& settings) {
    const TableLayout layout = table_layout(text, name, settings);
    std::vector<ColumnRequest> all(layout.width);
    for (std::size_t c = 0; c < all.size(); ++c) all[c].index = c;
    return read_columns(text, name, layout, all, settings);
}

std::uint64_t text_memory_estimate(std::uint64_t size, std::uint64_t seen, std::uint64_t rows,
                                   std::uint64_t bytes_per_row) {
    if (seen == 0) return size;
    const double expected_rows = static_cast<double>(std::max<std::uint64_t>(rows, 1)) * (static_cast<double>(size) / static_cast<double>(seen));
    const double bytes = static_cast<double>(size) + expected_rows * static_cast<double>(bytes_per_row);
    return bytes >= 0x1p63 ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(bytes);
}

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20, kFirstBlock = std::size_t{1} << 16;

// Control characters a text file does not hold (TAB, LF, VT, FF and CR are text).
bool control_byte(unsigned char c) { return (c < 32 && (c < 9 || c > 13)) || c == 127; }

// What a block of the text is judged by, in one pass: its LFs, its CRs
// (the line breaks of a file of lone CRs) and its control characters.
struct BlockCounts {
    std::uint64_t lf = 0, cr = 0, controls = 0;
};

BlockCounts count_bytes(std::string_view block) {
    BlockCounts c;
    // In runs short enough for byte-wide counters, which the compiler keeps in vector registers.
    for (std::size_t start = 0; start < block.size(); start += 255) {
        const std::size_t end = std::min(block.size(), start + 255);
        unsigned char lf = 0, cr = 0, controls = 0;
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char b = static_cast<unsigned char>(block[i]);
            lf = static_cast<unsigned char>(lf + (b == '\n'));
            cr = static_cast<unsigned char>(cr + (b == '\r'));
            controls = static_cast<unsigned char>(controls + control_byte(b));
        }
        c.lf += lf;
        c.cr += cr;
        c.controls += controls;
    }
    return c;
}

// Line and column of byte `at` of text, 1-based.
std::string place_of(std::string_view text, std::size_t at) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            start = i + 1;
        }
    return std::to_string(line) + ":" + std::to_string(at - start + 1);
}

std::string read_all(const std::string& path, platform::InputFile& in, const ReadSettings& settings) {
    const MemoryLimit& limit = settings.memory;
    const std::optional<std::uint64_t> size = in.size();
    if (size)
        if (std::string refusal = file_size_refusal(path, *size, settings); !refusal.empty()) throw InputError(refusal);
    std::string text;
    if (size) text.reserve(static_cast<std::size_t>(*size));
    std::uint64_t rows = 0;
    std::string error;
    // Read into a block of its own: the text grows only by what came.
    std::vector<char> buffer(kReadBlock);
    while (true) {
        const std::size_t before = text.size();
        // The first block small: enough rows to judge the file by.
        const std::ptrdiff_t got = in.read(buffer.data(), before == 0 ? kFirstBlock : buffer.size(), error);
        if (got < 0) throw InputError(path + ": cannot read the file: " + error);
        if (got == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
        const std::string_view block(text.data() + before, static_cast<std::size_t>(got));
        // The text before any NUL tells what its rows will cost: a record
        // too long for the limit is said with its size, not with its bytes.
        const std::size_t nul = block.find('\0');
        const std::string_view textual = block.substr(0, nul);
        const BlockCounts counts = count_bytes(block);
        const BlockCounts before_nul = nul == std::string_view::npos ? counts : count_bytes(textual);
        rows += before_nul.lf > 0 ? before_nul.lf : before_nul.cr;
        const std::uint64_t seen = before + textual.size();
        const std::uint64_t expected = std::max<std::uint64_t>(size.value_or(0), text.size());
        if (const std::uint64_t needed = text_memory_estimate(expected, seen, rows, settings.bytes_per_row);
            needed > limit.value())
            throw InputError(path + ": " + (size ? "the file is " + byte_size_text(*size) + " (" + std::to_string(*size) + " bytes), " : std::string()) +
                             "about " + std::to_string(static_cast<std::uint64_t>(static_cast<double>(std::max<std::uint64_t>(rows, 1)) * static_cast<double>(expected) / static_cast<double>(std::max<std::uint64_t>(seen, 1)))) +
                             " rows: reading and fitting them need " + beyond_limit_text(needed, limit) + "; stopped after " +
                             byte_size_text(text.size()));
        if (nul != std::string_view::npos)
            throw InputError(path + ":" + place_of(text, before + nul) + ": not a text file (it holds a NUL byte); reading stopped there");
        const std::size_t controls = static_cast<std::size_t>(counts.controls);
        if (controls > 16 && controls > block.size() / 32)
            throw InputError(path + ": not a text file: " + std::to_string(controls) + " control characters in the " +
                             byte_size_text(block.size()) + " from byte " + std::to_string(before + 1) +
                             " (binary data); reading stopped there");
    }
    return text;
}

}  // namespace

void check_readable_kind(const std::string& path, const ReadSettings& settings) {
    if (settings.dash_is_standard_input && path == "-") return;
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::status(platform::native_path(path), ec).type();
    const char* what = type == std::filesystem::file_type::directory   ? "a directory"
                       : type == std::filesystem::file_type::character ? "a character device"
                       : type == std::filesystem::file_type::block     ? "a block device"
                       : type == std::filesystem::file_type::socket    ? "a socket"
                                                                       : nullptr;
    if (what)
        throw InputError(path + ": cannot read the file: it is " + what + "; only regular files and pipes are read");
}

std::string file_size_refusal(const std::string& path, std::uint64_t size, const ReadSettings& settings) {
    if (size <= settings.memory.value()) return {};
    return path + ": the file is " + byte_size_text(size) + " (" + std::to_string(size) + " bytes): reading it needs " +
           beyond_limit_text(size, settings.memory) + "; nothing was read";
}

std::string read_text_file(const std::string& path, const ReadSettings& settings) {
    platform::InputFile in;
    const bool standard_input = settings.dash_is_standard_input && path == "-";
    const std::string why = standard_input ? in.open_standard_input() : in.open(path);
    if (!why.empty()) {
        const bool opened_kind = in.kind() != platform::FileKind::missing;
        throw InputError(path + (opened_kind ? ": cannot read the file: " : ": cannot open the file: ") + why);
    }
    try {
        return read_all(path, in, settings);
    } catch (const std::bad_alloc&) {
        throw InputError(path + ": the system has not enough memory to read the file" +
                         (in.size() ? " (" + byte_size_text(*in.size()) + ")" : std::string()));
    } catch (const std::length_error&) {
        throw InputError(path + ": the file is too long to be held in memory");
    }
}

}  // namespace tf1::engine
