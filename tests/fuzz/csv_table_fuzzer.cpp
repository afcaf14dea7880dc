// libFuzzer target for the data-file reader: any input either parses or
// throws InputError; nothing else may happen.  Each input is read six ways:
// with the decimal mark read off the cells, given as a comma or as a point,
// and with its last column as numbers or as times (seconds or ISO 8601
// date-times), the other columns as numbers that may be missing (NaN) or
// not, by turns.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/csv_table.h"

namespace {

void read_one_way(std::string_view text, std::optional<bool> decimal_comma, bool last_as_time) {
    using namespace tf1::engine;
    ReadSettings settings;
    settings.decimal_comma = decimal_comma;
    try {
        const TableLayout layout = table_layout(text, "fuzz", settings);
        std::vector<ColumnRequest> wanted(layout.width);
        for (std::size_t c = 0; c < wanted.size(); ++c)
            wanted[c] = {c, last_as_time && c + 1 == wanted.size() ? CellKind::time : CellKind::number, c % 2 == 1};
        const Table t = read_columns(text, "fuzz", layout, wanted, settings);
        if (t.columns.size() != wanted.size()) __builtin_trap();
        if (layout.dialect.delimiter != layout.delimiter) __builtin_trap();
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            if (t.columns[c].size() != t.rows()) __builtin_trap();
            for (const double v : t.columns[c])
                if (!std::isfinite(v) && !(wanted[c].may_be_missing && std::isnan(v))) __builtin_trap();
        }
    } catch (const InputError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::optional<bool> decimal_comma : {std::optional<bool>(), std::optional(false), std::optional(true)})
        for (const bool last_as_time : {false, true}) read_one_way(text, decimal_comma, last_as_time);
    return 0;
}
