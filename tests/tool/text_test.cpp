// The one UTF-8 validator and the two escapings built on it, on the byte
// sequences at each edge of well-formed UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/escape.h"
#include "text/utf8.h"

namespace tf1::engine {
namespace {

struct Sequence {
    const char* name;
    std::string bytes;
    std::size_t length;  // of the well-formed sequence at the start, 0 if none
};

const Sequence kSequences[] = {
    {"ASCII", "a", 1},
    {"U+0080, the first of two bytes", "\xc2\x80", 2},
    {"U+07FF, the last of two bytes", "\xdf\xbf", 2},
    {"U+0800, the first of three bytes", "\xe0\xa0\x80", 3},
    {"U+D7FF, below the surrogates", "\xed\x9f\xbf", 3},
    {"U+E000, above the surrogates", "\xee\x80\x80", 3},
    {"U+10000, the first of four bytes", "\xf0\x90\x80\x80", 4},
    {"U+10FFFF, the last code point", "\xf4\x8f\xbf\xbf", 4},
    {"a stray continuation byte", "\x80", 0},
    {"overlong two bytes", "\xc1\xbf", 0},
    {"overlong three bytes", "\xe0\x9f\xbf", 0},
    {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0},
    {"a surrogate", "\xed\xa0\x80", 0},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0},
    {"a lead byte never used", "\xf5\x80\x80\x80", 0},
    {"cut short", "\xe2\x88", 0},
    {"a lead byte then ASCII", "\xc3" "a", 0},
    {"a Latin-1 byte", "\xe9", 0},
};

TEST(Utf8, LengthOfTheSequenceAtTheStart) {
    for (const Sequence& s : kSequences) EXPECT_EQ(utf8_sequence_length(s.bytes), s.length) << s.name;
    EXPECT_EQ(utf8_sequence_length(""), 0u);
}

// Each format keeps a well-formed sequence whole and marks each byte of an
// ill-formed one on its own.
TEST(Utf8, EscapingsKeepWellFormedSequencesAndMarkEveryOtherByte) {
    for (const Sequence& s : kSequences) {
        if (s.length == s.bytes.size()) {
            EXPECT_EQ(utf8_or_escaped(s.bytes), s.bytes) << s.name;
            if (s.length > 1) {
                EXPECT_EQ(xml_escaped(s.bytes), s.bytes) << s.name;
            }
            continue;
        }
        const unsigned char first = static_cast<unsigned char>(s.bytes[0]);
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", first);
        EXPECT_EQ(utf8_or_escaped(s.bytes).substr(0, 4), escaped) << s.name;
        EXPECT_EQ(xml_escaped(s.bytes).substr(0, 3), "\xef\xbf\xbd") << s.name;
    }
    EXPECT_EQ(utf8_or_escaped("caf\xe9.csv"), "caf\\xe9.csv");
    EXPECT_EQ(utf8_or_escaped("\xed\xa0\x80"), "\\xed\\xa0\\x80");
    EXPECT_EQ(xml_escaped("caf\xe9 \xe2\x88\x92"), "caf\xef\xbf\xbd \xe2\x88\x92");
}

TEST(Utf8, XmlEscapesWhatItReserves) {
    EXPECT_EQ(xml_escaped("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
    EXPECT_EQ(xml_escaped(std::string("a\x01\tb\n", 5)), "a?\tb\n");
    // JSON's own escaping is the JSON writer's: only bytes that are not UTF-8 change here.
    EXPECT_EQ(utf8_or_escaped("a&b<\"\x01"), "a&b<\"\x01");
}

}  // namespace
}  // namespace tf1::engine

namespace tf1::engine {
namespace {

// Every byte of code page 1252 comes back from UTF-8 as it went in, and
// the UTF-8 is well formed; a character the code page lacks becomes '?'.
TEST(Cp1252, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = utf8_from_cp1252(all);
    EXPECT_TRUE(is_utf8(utf8));
    EXPECT_FALSE(is_utf8(all));
    EXPECT_EQ(cp1252_from_utf8(utf8), all);
    EXPECT_EQ(utf8_from_cp1252("\x80\xB0\xE4"), "\xE2\x82\xAC\xC2\xB0\xC3\xA4");  // euro, degree, a-umlaut
    EXPECT_EQ(cp1252_from_utf8("\xE2\x86\x92 \xF0\x9F\x98\x80 \xFF"), "? ? ?");  // an arrow, an emoji, a stray byte
}

}  // namespace
}  // namespace tf1::engine
