// libFuzzer target for the options' reader: any set of option names and
// values either reads or throws UsageError naming the option; nothing else
// may happen.  Each input is lines "name=value" (a line without '=' is a
// name given the empty value), read as the command spells its options and
// as the Python binding does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "io/memory_limit.h"
#include "options/fit_options.h"

namespace {

tf1::engine::OptionValues values_of(std::string_view text) {
    tf1::engine::OptionValues values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::size_t equals = line.find('=');
        values[std::string(line.substr(0, equals))] =
            equals == std::string_view::npos ? std::string() : std::string(line.substr(equals + 1));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tf1::engine;
    const OptionValues values = values_of(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const OptionSpelling& spell : {OptionSpelling{"--"}, OptionSpelling{"", true}}) {
        try {
            const FitOptions o = read_fit_options(values, spell);
            // What was read is what the checks promise.
            if (o.init && o.init->size() != static_cast<std::size_t>(parameter_count(o.form))) __builtin_trap();
            if (o.decimate < 1 || o.decimate > 1000000) __builtin_trap();
            if (o.initial_samples < 1) __builtin_trap();
            if (o.columns.reading.memory.value() == 0) __builtin_trap();
            if (o.columns.reading.memory.bytes != 0 && o.columns.reading.memory.text().empty()) __builtin_trap();
        } catch (const UsageError&) {
        }
    }
    for (const auto& [name, value] : values)
        if (const std::optional<std::uint64_t> bytes = parse_byte_size(value); bytes && *bytes == 0) __builtin_trap();
    return 0;
}
