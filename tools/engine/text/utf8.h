// Which bytes of a text are UTF-8: names the system gives us (file names,
// column headers) are bytes in whatever encoding they were written in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tf1::engine {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of s,
// or 0 if there is none there: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate (U+D800..U+DFFF) or a code point
// beyond U+10FFFF.
std::size_t utf8_sequence_length(std::string_view s);

}  // namespace tf1::engine

namespace tf1::engine {

// Whether every byte of s belongs to a well-formed UTF-8 sequence.
bool is_utf8(std::string_view s);

// Text in the Windows code page 1252 (Western European; what a spreadsheet
// in such a locale writes: "Temperatur [\xB0C]") as UTF-8.  The five bytes
// the code page leaves undefined stand for the C1 controls of the same
// number, as Windows reads them.
std::string utf8_from_cp1252(std::string_view s);

// The way back, for names that came from code page 1252: a character the
// code page lacks becomes '?'.
std::string cp1252_from_utf8(std::string_view s);

}  // namespace tf1::engine
