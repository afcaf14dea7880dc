// Numbers as the text reports print them.
#pragma once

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

}  // namespace tf1::engine
