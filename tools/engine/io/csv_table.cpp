#include "io/csv_table.h"

#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "options/numbers.h"
#include "platform/file_names.h"

namespace tf1::engine {
namespace {

enum class Delimiter { comma, semicolon, tab, whitespace };

const char* delimiter_name(Delimiter d) {
    switch (d) {
        case Delimiter::comma: return "comma";
        case Delimiter::semicolon: return "semicolon";
        case Delimiter::tab: return "tab";
        case Delimiter::whitespace: return "white space";
    }
    return "";
}

// A semicolon wins over a comma, so that "1,5;2,5" is read as two cells
// (and then rejected as non-numeric) rather than as three.
Delimiter detect_delimiter(std::string_view line) {
    if (line.find('\t') != std::string_view::npos) return Delimiter::tab;
    if (line.find(';') != std::string_view::npos) return Delimiter::semicolon;
    if (line.find(',') != std::string_view::npos) return Delimiter::comma;
    return Delimiter::whitespace;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view unquote(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

std::vector<std::string_view> split(std::string_view line, Delimiter d) {
    std::vector<std::string_view> cells;
    if (d == Delimiter::whitespace) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i == line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            cells.push_back(line.substr(start, i - start));
        }
        return cells;
    }
    const char sep = d == Delimiter::comma ? ',' : d == Delimiter::semicolon ? ';' : '\t';
    std::size_t start = 0;
    while (true) {
        const std::size_t at = line.find(sep, start);
        cells.push_back(unquote(trim(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start))));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return cells;
}

std::string where(const std::string& name, std::size_t line) { return name + ":" + std::to_string(line); }

std::string printable(std::string_view cell) {
    std::string out;
    for (const char c : cell.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
    return cell.size() > 40 ? out + "..." : out;
}

}  // namespace

Table parse_table(std::string_view text, const std::string& name) {
    if (text.empty()) throw InputError(name + ": the file is empty");
    if (text.find('\0') != std::string_view::npos) throw InputError(name + ": not a text file (it holds a NUL byte)");

    Table table;
    Delimiter delimiter = Delimiter::comma;
    std::size_t width = 0;  // cells per row, fixed by the first line
    bool first = true;
    std::size_t line_number = 0, start = 0;
    while (start <= text.size()) {
        // A line ends at LF, CR LF or a lone CR (old Mac files).
        const std::size_t end = text.find_first_of("\r\n", start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos           ? text.size() + 1
                : text.substr(end, 2) == "\r\n" ? end + 2
                                                        : end + 1;
        ++line_number;
        if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // UTF-8 mark
        if (trim(line).empty() || trim(line).front() == '#') continue;

        if (first) delimiter = detect_delimiter(line);
        const std::vector<std::string_view> cells = split(line, delimiter);
        if (first) {
            first = false;
            width = cells.size();
            table.columns.resize(width);
            bool numeric = true;
            for (const std::string_view c : cells)
                numeric = numeric && (parse_double(c).has_value() || beyond_double_range(c));
            if (!numeric) {
                for (const std::string_view c : cells) {
                    if (c.empty()) throw InputError(where(name, line_number) + ": empty column name in the header");
                    table.header.emplace_back(c);
                }
                continue;
            }
        }
        if (cells.size() != width)
            throw InputError(where(name, line_number) + ": " + std::to_string(cells.size()) + " cells where " +
                             std::to_string(width) + " were expected (" + delimiter_name(delimiter) +
                             " separated)");
        for (std::size_t c = 0; c < width; ++c) {
            const std::string column = ":" + std::to_string(c + 1);
            if (cells[c].empty()) throw InputError(where(name, line_number) + column + ": empty cell");
            const std::optional<double> v = parse_double(cells[c]);
            if (!v && beyond_double_range(cells[c]))
                throw InputError(where(name, line_number) + column + ": out of the range of a double: '" +
                                 printable(cells[c]) + "'");
            if (!v) throw InputError(where(name, line_number) + column + ": not a number: '" + printable(cells[c]) + "'");
            if (!std::isfinite(*v))
                throw InputError(where(name, line_number) + column + ": not a finite value: '" + printable(cells[c]) + "'");
            table.columns[c].push_back(*v);
        }
    }
    if (first) throw InputError(name + ": no data (only blank or comment lines)");
    if (table.rows() == 0) throw InputError(name + ": a header and no data");
    return table;
}

Table read_table(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(platform::native_path(path), ec);
    if (ec || !std::filesystem::exists(status))
        throw InputError(path + ": cannot open the file: " + (ec ? ec.message() : std::string("it does not exist")));
    if (std::filesystem::is_directory(status)) throw InputError(path + ": cannot read the file: it is a directory");
    errno = 0;
    std::ifstream in(platform::native_path(path), std::ios::binary);
    if (!in) throw InputError(path + ": cannot open the file: " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw InputError(path + ": cannot read the file: " + std::strerror(errno));
    return parse_table(text.str(), path);
}

}  // namespace tf1::engine
