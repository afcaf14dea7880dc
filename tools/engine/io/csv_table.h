// A small, strict reader for numeric tables: comma, semicolon, tab or
// white-space separated, with an optional header line.  Every error names
// the file and, where there is one, the line and column.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "api/errors.h"
#include <string>
#include <string_view>
#include <vector>

namespace tf1::engine {

struct Table {
    std::vector<std::string> header;           // empty when the file has none
    std::vector<std::vector<double>> columns;  // columns[c][row], all finite
    std::size_t rows() const { return columns.empty() ? 0 : columns.front().size(); }
};

// Parses the text of a file; `name` is used in messages.  Blank lines and
// lines starting with '#' are skipped.  The first remaining line is a
// header if any of its cells is not a number.
Table parse_table(std::string_view text, const std::string& name);

// Reads and parses a file.
Table read_table(const std::string& path);

}  // namespace tf1::engine
