// A small, strict reader for tables of numbers: comma, semicolon, tab or
// white-space separated, with an optional header line.  Only the columns a
// fit uses are read as numbers (or times), so a column of notes or dates
// that nothing uses does not make the file unreadable.  Every error names
// the file and, where there is one, the line and column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "io/memory_limit.h"

namespace tf1::engine {

struct ReadSettings {
    // Numbers written with a decimal comma ("-1,000000"): a comma is then
    // never a separator (cells are split at tabs, semicolons or white space).
    // Unset: the cells tell (a file split at commas has decimal points).
    std::optional<bool> decimal_comma;
    // How the option that asks for it is spelled in messages.
    std::string decimal_comma_option = "--decimal-comma";
    // The memory the run may take, and what each row of the file will cost
    // in it (its numbers, and its share of the fit's work): a file whose
    // text and rows would need more is refused as soon as that is known.
    MemoryLimit memory;
    std::uint64_t bytes_per_row = 64;
    // "-" names standard input (the command's); elsewhere it is a file name.
    bool dash_is_standard_input = false;
    // Columns of numbers in a text of at least `chunked_from` bytes are read
    // in chunks of whole lines on up to `threads` threads (0: up to 8 of the
    // processors this process may run on); the rows, values and errors are
    // those of one thread.
    int threads = 0;
    std::size_t chunked_from = std::size_t{1} << 21;
};

enum class Delimiter { comma, semicolon, tab, whitespace };

// How a file writes its table, as read: what --save writes back.
struct TextDialect {
    Delimiter delimiter = Delimiter::comma;
    bool decimal_comma = false;
    bool decimal_detected = false;  // the decimal mark read off the cells, not given
    bool cp1252 = false;            // the header is not UTF-8 and was read as Windows-1252
    bool byte_order_mark = false;   // the file starts with UTF-8's
    bool crlf = false;              // its first line ends in CR LF
};

// The shape of a table, from its first line that is neither blank nor a
// comment: a header if any of its cells is neither a number nor a date-time.
// Without a decimal mark given, the first row below that holds a number with
// a fraction tells it (only where cells are not split at commas).
struct TableLayout {
    std::vector<std::string> header;  // empty when the file has none; UTF-8
    std::size_t width = 0;            // cells per row
    Delimiter delimiter = Delimiter::comma;
    TextDialect dialect;              // with the same delimiter
};

// What a requested column holds: numbers, or times (seconds as numbers, or
// ISO 8601 date-times, read as seconds after the first row's whole second).
enum class CellKind { number, time };

struct ColumnRequest {
    std::size_t index = 0;  // 0-based
    CellKind kind = CellKind::number;
    // An empty cell, NA, N/A, #N/A or NaN is a missing value (NaN in the
    // column) rather than an error.
    bool may_be_missing = false;
};

struct Table {
    std::vector<std::string> header;           // empty when the file has none
    // The requested columns, columns[c][row], all finite but for the missing
    // values (NaN) of the columns that may have them.
    std::vector<std::vector<double>> columns;
    std::vector<std::size_t> lines;            // the file's line number of each row
    double time_unit = 0;                      // of a time column: the finest unit its cells were written in
    std::vector<std::string> time_text;        // of a time column of date-times: its cells as written
    std::size_t rows() const { return lines.size(); }
};

TableLayout table_layout(std::string_view text, const std::string& name, const ReadSettings& settings = {});

// Reads the requested columns of every row, in the order requested; every
// row must have the layout's number of cells.
Table read_columns(std::string_view text, const std::string& name, const TableLayout& layout,
                   const std::vector<ColumnRequest>& wanted, const ReadSettings& settings = {});

// Every column read as numbers.  Blank lines and lines starting with '#'
// are skipped.
Table parse_table(std::string_view text, const std::string& name, const ReadSettings& settings = {});

// The whole file as text, read in blocks; InputError naming the file when it
// cannot be read: a device, a folder or a socket (only regular files and
// pipes are read, and standard input when "-" names it), a file whose size
// or whose rows as far as they are read would need more memory than the
// settings' limit (said before the rest is read), a NUL byte or a block of
// binary data (reading stops there).
std::string read_text_file(const std::string& path, const ReadSettings& settings = {});

// Throws the InputError that reading path would, when it is a device, a
// folder or a socket: said before a fit whose second file it is.
void check_readable_kind(const std::string& path, const ReadSettings& settings = {});

// The refusal of a file of `size` bytes that alone is more than the
// settings' memory limit, naming it, its size and the limit; empty when it
// may be read.
std::string file_size_refusal(const std::string& path, std::uint64_t size, const ReadSettings& settings);

// How many bytes of memory reading and holding the rows of a text of this
// size takes, estimated from `rows` rows seen in the first `seen` bytes.
std::uint64_t text_memory_estimate(std::uint64_t size, std::uint64_t seen, std::uint64_t rows,
                                   std::uint64_t bytes_per_row);

const char* delimiter_name(Delimiter d);

// "semicolon separated, decimal comma (from the cells), header in
// Windows-1252": how the file was read, for reports.
std::string dialect_words(const TextDialect& d);

// Whether a cell stands for a missing value: empty, NA, N/A, #N/A, NaN.
bool missing_cell(std::string_view cell);

}  // namespace tf1::engine
