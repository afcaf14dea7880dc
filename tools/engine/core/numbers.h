// Numbers as text: strict parsing (the whole text must be one number) and formatting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf1::engine {

// A double in the form std::from_chars reads (an optional leading '+' is
// allowed too); nullopt unless the whole text is consumed.
std::optional<double> parse_double(std::string_view text);

// True when the text is a well-formed number whose magnitude is beyond the
// range of a double (1e400): the reason parse_double refused it.
bool beyond_double_range(std::string_view text);

// Comma-separated finite doubles, e.g. "0.5,0.2,-0.9"; throws
// std::invalid_argument naming the bad item.
std::vector<double> parse_double_list(std::string_view text);

// Shortest text that reads back as the same double.
std::string format_double(double x);

// Plain text for a bound in a message: "0", "1", "1e+06", "2147483647".
std::string plain_number(double x);

}  // namespace tf1::engine
