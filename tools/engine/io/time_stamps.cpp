/*
 * Turns the text of a time cell into seconds since 1970 and the resolution it was written with.
 * parse_time_stamp reads from left to right with one position that each helper call advances, and
 * fails unless that position ends at the end of the cell. Dates go through day counting in plain
 * integers, so neither the system's time zone nor its calendar functions play a part.
 * last_digit_unit gives the same resolution for plain numbers.
 */
#include "io/time_stamps.h"

#include <cmath>

namespace tf1::engine {
namespace {

// Reads exactly `count` decimal digits at `at`, advancing it.
std::optional<int> digits(std::string_view s, std::size_t& at, std::size_t count) {
    // On failure the position stays where it was; it moves only once all the digits are read.
    if (at + count > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = s[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    at += count;
    return v;
}

// So 2000 and 2024 are leap years, and 1900 is not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12 already, as it indexes the table.
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar: whole 400-year eras of 146097 days, then the day of the era
// counted in years that start on the 1st of March (so the leap day is last).
std::int64_t days_since_epoch(int year, int month, int day) {
    // January and February count as the end of the year before: 2024-02-29 falls in y = 2023.
    const int y = month <= 2 ? year - 1 : year;
    // Integer division rounds toward zero, so a negative y is shifted first: y = -1 gives era -1,
    // not 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    // The fraction gives the days before a month counted from March: April is month 1 and gives
    // (153 + 2) / 5 = 31, May gives 308 / 5 = 61.
    const int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the era is 4 and the day of the era 135080; 4 * 146097 + 135080 = 719468, so
    // the result is 0.
    return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<TimeStamp> parse_time_stamp(std::string_view s) {
    std::size_t at = 0;
    const auto year = digits(s, at, 4);
    // The bounds test must come before s[at++], which reads the separator and steps over it in one
    // go.
    if (!year || at >= s.size() || s[at++] != '-') return std::nullopt;
    const auto month = digits(s, at, 2);
    if (!month || at >= s.size() || s[at++] != '-') return std::nullopt;
    const auto day = digits(s, at, 2);
    // The month's range is tested before days_in_month is called with it.
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    TimeStamp t;
    // A date alone resolves to a day; the unit shrinks as minutes, seconds and a fraction are
    // found.
    t.unit = 86400;
    int hour = 0, minute = 0, second = 0;
    if (at < s.size()) {
        if (s[at] != 'T' && s[at] != ' ') return std::nullopt;
        ++at;
        const auto h = digits(s, at, 2);
        if (!h || at >= s.size() || s[at++] != ':') return std::nullopt;
        const auto m = digits(s, at, 2);
        if (!m || *h > 23 || *m > 59) return std::nullopt;
        hour = *h;
        minute = *m;
        t.unit = 60;
        if (at < s.size() && s[at] == ':') {
            ++at;
            const auto sec = digits(s, at, 2);
            if (!sec || *sec > 59) return std::nullopt;
            second = *sec;
            t.unit = 1;
            // A fraction of the second, after a point or (as ISO 8601 allows) a comma.
            if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
                ++at;
                const std::size_t first = at;
                double scale = 1;
                while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - first < 18) {
                    scale /= 10;
                    t.fraction += (s[at] - '0') * scale;
                    ++at;
                }
                // Refuses a point without digits and a fraction of more than 18 digits. For ".250"
                // the sum is 0.25 and the unit 0.001.
                if (at == first || (at < s.size() && s[at] >= '0' && s[at] <= '9')) return std::nullopt;
                t.unit = scale;
            }
        }
    }
    int offset_minutes = 0;
    if (at < s.size() && s[at] == 'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        const int sign = s[at++] == '+' ? 1 : -1;
        const auto oh = digits(s, at, 2);
        if (!oh || *oh > 23) return std::nullopt;
        int om = 0;
        // Minutes may be left out or follow with or without a colon: "+01", "+0100" and "+01:00"
        // are the same offset.
        if (at < s.size()) {
            if (s[at] == ':') ++at;
            const auto m = digits(s, at, 2);
            if (!m || *m > 59) return std::nullopt;
            om = *m;
        }
        offset_minutes = sign * (*oh * 60 + om);
    }
    if (at != s.size()) return std::nullopt;
    // The offset is taken away to reach UTC: 12:00+01:00 is 11:00. The day count is 64-bit, which
    // carries the whole sum beyond the range of int.
    t.seconds = days_since_epoch(*year, *month, *day) * 86400 + hour * 3600 + minute * 60 + second -
                static_cast<std::int64_t>(offset_minutes) * 60;
    return t;
}

double last_digit_unit(std::string_view number) {
    int exponent = 0, fraction_digits = 0;
    const std::size_t e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view tail = number.substr(e + 1);
        const bool negative = !tail.empty() && tail.front() == '-';
        if (!tail.empty() && (tail.front() == '-' || tail.front() == '+')) tail.remove_prefix(1);
        // No digit is added once the exponent has reached 400, so it stays below 4000 and cannot
        // overflow an int.
        for (const char c : tail)
            if (c >= '0' && c <= '9' && exponent < 400) exponent = exponent * 10 + (c - '0');
        if (negative) exponent = -exponent;
        number = number.substr(0, e);
    }
    const std::size_t point = number.find_first_of(".,");
    if (point != std::string_view::npos) fraction_digits = static_cast<int>(number.size() - point - 1);
    // "2.50e3" has two fraction digits and exponent 3, so its last digit is worth 10.
    return std::pow(10.0, exponent - fraction_digits);
}

}  // namespace tf1::engine
