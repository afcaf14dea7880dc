// libFuzzer target for the data-file reader: any input either parses or
// throws InputError; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/csv_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const tf1::engine::Table t = tf1::engine::parse_table(
            std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
        for (const auto& column : t.columns)
            if (column.size() != t.rows()) __builtin_trap();
    } catch (const tf1::engine::InputError&) {
    }
    return 0;
}
