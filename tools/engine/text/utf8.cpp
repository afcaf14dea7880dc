/*
 * Recognises UTF-8 and converts between it and code page 1252. utf8_sequence_length is the one
 * judge of validity: the functions that read UTF-8 step by the length it returns and decode only
 * what it accepted. Both directions of the conversion use cp1252_char, so the way back searches
 * the same mapping that the way out applies.
 */
#include "text/utf8.h"

namespace tf1::engine {

std::size_t utf8_sequence_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    if (b < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; a
    // continuation byte in first place falls through to the final return 0.
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // overlong below U+0800
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // overlong below U+10000
        if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else return 0;
    // The size is tested first, so that byte(1) is read only where a second byte exists.
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace tf1::engine

namespace tf1::engine {
namespace {

// Code page 1252 from 0x80 to 0x9F (0: undefined, read as the C1 control).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are enough, as cp1252_char yields nothing above U+FFFF. For example 0x20AC becomes
// E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t cp1252_char(unsigned char b) {
    if (b < 0x80 || b >= 0xA0) return b;
    const char16_t c = kCp1252High[b - 0x80];
    return c != 0 ? c : b;
}

}  // namespace

bool is_utf8(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = utf8_sequence_length(s);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

std::string utf8_from_cp1252(std::string_view s) {
    std::string out;
    for (const char c : s) append_utf8(out, cp1252_char(static_cast<unsigned char>(c)));
    return out;
}

std::string cp1252_from_utf8(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        const std::size_t n = utf8_sequence_length(s);
        // A four-byte character lies above U+FFFF, where the code page has nothing, so the whole
        // character becomes one '?'; of an invalid sequence only one byte is dropped at a time.
        if (n == 0 || n == 4) {
            out += '?';
            s.remove_prefix(n == 0 ? 1 : n);
            continue;
        }
        const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
        // The marker bits are masked off before the parts are joined: C2 B0 gives (0x02 << 6) |
        // 0x30 = 0xB0.
        const char32_t c = n == 1 ? b(0) : n == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
                                                  : ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        s.remove_prefix(n);
        char byte = '?';
        // No two byte values share a character, so the first match is the only one; without a
        // match the '?' stays.
        for (unsigned v = 0; v < 256; ++v)
            if (cp1252_char(static_cast<unsigned char>(v)) == c) {
                byte = static_cast<char>(v);
                break;
            }
        out += byte;
    }
    return out;
}

}  // namespace tf1::engine
