// std::from_chars and std::to_chars for a double where the standard library
// has them, and stand-ins that answer the same where it does not
// (emscripten's libc++): the WebAssembly page reads and writes numbers as
// the command does.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <system_error>

#if !defined(__cpp_lib_to_chars)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fast_float/fast_float.h>
#endif

namespace tf1::engine {

#if !defined(__cpp_lib_to_chars)
namespace double_chars_detail {

// fast_float's reader rounds correctly; made to refuse as libstdc++ does at
// the ends of the range: a finite number beyond the largest double, or a
// nonzero one that rounds to zero, is result_out_of_range and leaves the
// value alone.
inline std::from_chars_result read(const char* first, const char* last, double& value) {
    double v = 0;
    const fast_float::from_chars_result r = fast_float::from_chars(first, last, v);
    if (r.ec != std::errc()) return {r.ptr, r.ec};
    const char* digits = first != r.ptr && *first == '-' ? first + 1 : first;
    const bool spelled_out = digits != r.ptr && (*digits == 'i' || *digits == 'I' || *digits == 'n' || *digits == 'N');
    const char* exponent = std::find_if(digits, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
    const bool nonzero = std::any_of(digits, exponent, [](char c) { return c >= '1' && c <= '9'; });
    if ((std::isinf(v) && !spelled_out) || (v == 0 && nonzero)) return {r.ptr, std::errc::result_out_of_range};
    value = v;
    return {r.ptr, std::errc()};
}

// The shortest digits that read back as |x| (finite, nonzero), with the
// decimal exponent of the first: printf rounds correctly, so for each count
// of digits the nearest candidate is tried, and, where the spacing of doubles
// changes at a power of two, its neighbours.
inline int shortest_digits(double x, char* digits, int& exponent) {
    const double a = std::fabs(x);
    for (int count = 1; count <= 17; ++count) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", count - 1, a);
        char mantissa[20];
        int m = 0;
        const char* p = text;
        for (; *p != 'e'; ++p)
            if (*p != '.') mantissa[m++] = *p;
        const int e = std::atoi(p + 1);
        for (const int step : {0, -1, 1}) {
            char candidate[20];
            std::memcpy(candidate, mantissa, static_cast<std::size_t>(m));
            int e10 = e;
            if (step != 0) {  // one unit more or less in the last digit
                int i = m - 1;
                if (step > 0) {
                    while (i >= 0 && candidate[i] == '9') candidate[i--] = '0';
                    if (i < 0) continue;
                    ++candidate[i];
                } else {
                    while (i >= 0 && candidate[i] == '0') candidate[i--] = '9';
                    if (i < 0 || (i == 0 && candidate[0] == '1' && m > 1)) continue;
                    --candidate[i];
                    if (candidate[0] == '0') continue;
                }
            }
            char back[48];
            std::snprintf(back, sizeof back, "%c.%.*se%d", candidate[0], m - 1, candidate + 1, e10);
            // Read back by fast_float, which rounds correctly as strtod
            // does, without the C library's long-double arithmetic (in
            // software in WebAssembly, and most of the page's time writing
            // a long record's table).
            double read_back = 0;
            fast_float::from_chars(back, back + std::strlen(back), read_back);
            if (read_back == a) {
                std::memcpy(digits, candidate, static_cast<std::size_t>(m));
                exponent = e10;
                return m;
            }
        }
    }
    return 0;  // not reached: 17 digits always read back
}

// Shortest, in fixed or scientific notation, whichever is shorter (fixed
// when both are as long), as std::to_chars(first, last, x) writes it.
inline std::to_chars_result write(char* first, char* last, double x) {
    char text[48];
    int n = 0;
    if (std::signbit(x)) text[n++] = '-';
    if (std::isnan(x) || std::isinf(x) || x == 0) {
        const char* word = std::isnan(x) ? "nan" : std::isinf(x) ? "inf" : "0";
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%s", word);
    } else {
        char d[20];
        int e = 0;
        const int count = shortest_digits(x, d, e);
        char sci[32];
        int s = 0;
        sci[s++] = d[0];
        if (count > 1) {
            sci[s++] = '.';
            for (int i = 1; i < count; ++i) sci[s++] = d[i];
        }
        s += std::snprintf(sci + s, sizeof sci - static_cast<std::size_t>(s), "e%c%02d", e < 0 ? '-' : '+', std::abs(e));
        // Fixed: the digits with the point among them or after "0." and zeros.
        const int fixed_length = e >= 0 ? std::max(count, e + 1) + (count > e + 1 ? 1 : 0) : 1 - e + count;
        if (fixed_length <= s) {
            if (count <= e + 1) {  // a whole number: all its digits, as %.0f writes them
                n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%.0f", std::fabs(x));
            } else if (e >= 0) {
                for (int i = 0; i < std::max(count, e + 1); ++i) {
                    if (i == e + 1) text[n++] = '.';
                    text[n++] = i < count ? d[i] : '0';
                }
            } else {
                text[n++] = '0';
                text[n++] = '.';
                for (int i = 0; i < -e - 1; ++i) text[n++] = '0';
                for (int i = 0; i < count; ++i) text[n++] = d[i];
            }
        } else {
            std::memcpy(text + n, sci, static_cast<std::size_t>(s));
            n += s;
        }
    }
    if (last - first < n) return {last, std::errc::value_too_large};
    std::memcpy(first, text, static_cast<std::size_t>(n));
    return {first + n, std::errc()};
}

}  // namespace double_chars_detail
#endif

inline std::from_chars_result double_from_chars(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value);
#else
    return double_chars_detail::read(first, last, value);
#endif
}

inline std::to_chars_result double_to_chars(char* first, char* last, double x) {
#if defined(__cpp_lib_to_chars)
    return std::to_chars(first, last, x);
#else
    return double_chars_detail::write(first, last, x);
#endif
}

// x as printf's "%.15g" writes it, into [first, last) (room for 24
// characters); the end of the text.  std::to_chars with a precision writes
// printf's characters, without its parsing of a format.
inline char* fifteen_digits(char* first, char* last, double x) {
#if defined(__cpp_lib_to_chars)
    const std::to_chars_result r = std::to_chars(first, last, x, std::chars_format::general, 15);
    if (r.ec == std::errc()) return r.ptr;
#endif
    const int n = std::snprintf(first, static_cast<std::size_t>(last - first), "%.15g", x);
    return first + (n < 0 ? 0 : std::min<std::ptrdiff_t>(n, last - first - 1));
}

}  // namespace tf1::engine
