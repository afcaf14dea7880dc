#include "report/json_text.h"

#include <cstdio>

namespace tf1::engine {
namespace {

// Length of the valid UTF-8 sequence at the start of s, 0 if there is none
// (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF).
std::size_t valid_sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    if (b < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else return 0;
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string utf8_or_escaped(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t n = valid_sequence(text);
        if (n > 0) {
            out += text.substr(0, n);
            text.remove_prefix(n);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text.front()));
            out += escaped;
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace tf1::engine
