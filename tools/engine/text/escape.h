// Text from outside made safe for the reports' formats: always valid UTF-8,
// with what each format reserves escaped.
#pragma once

#include <string>
#include <string_view>

namespace tf1::engine {

// For JSON: the text unchanged where it is valid UTF-8; every byte that is
// not part of a valid UTF-8 sequence is written as the four characters \xHH
// (so the name "caf\xE9.csv" in Latin-1 appears as caf\xe9.csv).  The
// result is always valid UTF-8, so writing it can never fail.
std::string utf8_or_escaped(std::string_view text);

// For XML character data and attribute values: & < > " ' escaped, a byte
// that is not UTF-8 replaced by U+FFFD, a control character XML 1.0 does
// not allow (all below U+0020 but tab and line ends) by '?'.
std::string xml_escaped(std::string_view text);

}  // namespace tf1::engine
