/*
 * Reads and writes doubles as text, keeping no state between calls. The list parser passes each
 * item to the single-number parser and turns its nullopt into an exception.
 */
#include "core/numbers.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/double_chars.h"

namespace tf1::engine {

std::optional<double> parse_double(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes no '+', so one is stripped above; without this check "+-5" would then
        // read as -5.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = double_from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    // Reading stops at the first character that doesn't fit, so "1.5x" leaves end at the 'x' and
    // is refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool beyond_double_range(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double ignored = 0;
    const auto [end, ec] = double_from_chars(text.data(), text.data() + text.size(), ignored);
    return ec == std::errc::result_out_of_range && end == text.data() + text.size();
}

std::vector<double> parse_double_list(std::string_view text) {
    std::vector<double> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::optional<double> v = parse_double(item);
        // parse_double accepts "inf" and "nan", hence the finite test. Empty items fail too: "",
        // "1,,2" and "1," all throw.
        if (!v || !std::isfinite(*v)) throw std::invalid_argument("not a finite number: '" + std::string(item) + "'");
        values.push_back(*v);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return values;
}

std::string format_double(double x) {
    // The longest shortest form takes 24 characters, such as "-2.2250738585072014e-308".
    char buffer[32];
    const auto [end, ec] = double_to_chars(buffer, buffer + sizeof buffer, x);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::string plain_number(double x) {
    char buffer[32];
    // Whole numbers keep all their digits: 2147483647 would be "2.14748e+09" under %.6g. The 1e15
    // limit also keeps %.0f within the buffer.
    if (x == std::floor(x) && std::abs(x) < 1e15) std::snprintf(buffer, sizeof buffer, "%.0f", x);
    else std::snprintf(buffer, sizeof buffer, "%.6g", x);
    return buffer;
}

}  // namespace tf1::engine
