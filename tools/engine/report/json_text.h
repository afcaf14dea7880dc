// Text for the JSON report from names the system gave us (file names are
// bytes, not necessarily UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace tf1::engine {

// The text unchanged where it is valid UTF-8; every byte that is not part
// of a valid UTF-8 sequence is written as the four characters \xHH (so the
// name "caf\xE9.csv" in Latin-1 appears as caf\xe9.csv).  The result is
// always valid UTF-8, so writing it can never fail.
std::string utf8_or_escaped(std::string_view text);

}  // namespace tf1::engine
