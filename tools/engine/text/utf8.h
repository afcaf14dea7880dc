// Which bytes of a text are UTF-8: names the system gives us (file names,
// column headers) are bytes in whatever encoding they were written in.
#pragma once

#include <cstddef>
#include <string_view>

namespace tf1::engine {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of s,
// or 0 if there is none there: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate (U+D800..U+DFFF) or a code point
// beyond U+10FFFF.
std::size_t utf8_sequence_length(std::string_view s);

}  // namespace tf1::engine
