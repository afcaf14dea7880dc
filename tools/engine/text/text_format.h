// Numbers as the reports and messages print them.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tf1::engine {

// x through a printf format with one double conversion, e.g. "%.4f".
inline std::string formatted(const char* fmt, double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, x);
    return buffer;
}

// Six significant digits, the reports' default.
inline std::string g(double x) { return formatted("%.6g", x); }

// "1 iteration", "3 iterations".
inline std::string counted(long long n, const char* singular) {
    return std::to_string(n) + " " + singular + (n == 1 ? "" : "s");
}

// x as a term added after another: " + 0.5", " - 0.5" (never "+ -0.5").
inline std::string plus_term(double x) { return (x < 0 ? " - " : " + ") + g(std::abs(x)); }

// x as a term subtracted after another: " - 40", " + 0.08" (never "- -0.08").
inline std::string minus_term(double x) { return plus_term(-x); }

}  // namespace tf1::engine
