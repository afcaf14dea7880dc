/*
 * Both functions walk the text one UTF-8 sequence at a time, as measured by utf8_sequence_length.
 * A length of 0 marks a byte that has to be rewritten; exactly one byte is then consumed, so the
 * loops advance on any input.
 */
#include "text/escape.h"

#include <cstdio>

#include "text/utf8.h"

namespace tf1::engine {

std::string utf8_or_escaped(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text);
        if (n > 0) {
            out += text.substr(0, n);
            text.remove_prefix(n);
        } else {
            // Backslash, x, two hex digits and the terminating null. The cast below keeps a byte
            // such as 0xE9 from being sign-extended into more digits than fit.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text.front()));
            out += escaped;
            text.remove_prefix(1);
        }
    }
    return out;
}

std::string xml_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text);
        if (n != 1) {  // a multi-byte character kept, or a byte in another encoding replaced
            out += n == 0 ? std::string_view("\uFFFD") : text.substr(0, n);
            text.remove_prefix(n == 0 ? 1 : n);
            continue;
        }
        const char c = text.front();
        text.remove_prefix(1);
        // Only ASCII gets here: longer sequences and invalid bytes were dealt with above.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += '?';
                else out += c;
        }
    }
    return out;
}

}  // namespace tf1::engine
