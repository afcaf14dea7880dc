/*
 * Splits a column header into name and unit and sorts columns by word lists. Both classifiers
 * start from the split: the time test weighs name and unit, the input/output test only the words
 * of the name. Nothing is kept between calls, and headers are lowered before comparing, so the
 * lists must stay in lower case.
 */
#include "io/column_names.h"

#include <array>
#include <string_view>
#include <vector>

namespace tf1::engine {
namespace {

// The result is a view into the caller's text, which must outlive it; a string of blanks gives an
// empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // Only A to Z change, whatever the locale; UTF-8 bytes pass through, so a capital "Ö" stays as
    // it is.
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The name's words: runs of letters and digits (bytes beyond ASCII, the
// letters of UTF-8, belong to words).
std::vector<std::string> words_of(const std::string& name) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : lower(name)) {
        // The cast matters where char is signed: bytes from 0x80 up would compare as negative.
        const bool part = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
        if (part) word += c;
        else if (!word.empty()) words.push_back(std::move(word)), word.clear();
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// A word that is one of `whole`, or starts with or holds one of `stems`
// (compounds: "Heizleistung", "Ventilstellung", "Kesseltemperatur").
bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> whole,
              std::initializer_list<std::string_view> stems) {
    for (const std::string& w : words) {
        // Short names must match a whole word: as a stem, "u" would be found in "druck".
        for (const std::string_view x : whole)
            if (w == x) return true;
        for (const std::string_view x : stems)
            if (w.find(x) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

ColumnName split_column_name(const std::string& header) {
    const std::string_view h = trimmed(header);
    for (const auto& [open, close] : std::array<std::pair<char, char>, 2>{{{'[', ']'}, {'(', ')'}}}) {
        // The last opening bracket counts, and the closing one must end the header: "Flow (in)
        // [l/h]" gives "Flow (in)" and "l/h". A header that is only "[s]" has no name before the
        // bracket and stays whole.
        const std::size_t at = h.rfind(open);
        if (at != std::string_view::npos && at > 0 && h.back() == close && trimmed(h.substr(0, at)).size() > 0)
            return {std::string(trimmed(h.substr(0, at))), std::string(trimmed(h.substr(at + 1, h.size() - at - 2)))};
    }
    const std::size_t slash = h.rfind(" / ");
    if (slash != std::string_view::npos && slash > 0 && !trimmed(h.substr(slash + 3)).empty())
        return {std::string(trimmed(h.substr(0, slash))), std::string(trimmed(h.substr(slash + 3)))};
    return {std::string(h), ""};
}

bool named_as_time(const std::string& header) {
    const ColumnName n = split_column_name(header);
    const std::string name = lower(n.name), unit = lower(n.unit);
    for (const char* t : {"t", "time", "zeit", "timestamp", "time stamp", "zeitstempel", "datetime", "date-time",
                          "date time", "temps", "tiempo", "tempo", "tid", "elapsed time", "messzeit"})
        if (name == t) return true;
    // The unit alone is enough, whatever the name says.
    return unit == "s" || unit == "sec" || unit == "ms" || unit == "min" || unit == "h";
}

int input_or_output_name(const std::string& header) {
    const std::vector<std::string> words = words_of(split_column_name(header).name);
    const bool input = has_word(words, {"u", "input", "mv", "op", "cv", "eingang", "stellgröße", "command"},
                                {"leistung", "power", "ventil", "valve", "stell", "heater", "heizung", "duty", "pwm",
                                 "voltage", "spannung", "drive", "actuat", "stroke", "setting"});
    const bool output = has_word(words, {"y", "out", "output", "pv", "ausgang", "istwert", "regelgröße"},
                                 {"temp", "level", "pegel", "niveau", "füllstand", "pressure", "druck", "flow",
                                  "durchfluss", "speed", "drehzahl", "position", "measured", "mess"});
    // Hits on both sides cancel out: "Valve position" matches "valve" and "position" and gives 0.
    return input == output ? 0 : input ? 1 : -1;
}

}  // namespace tf1::engine
