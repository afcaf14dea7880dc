/*
 * Converts memory sizes between user text and byte counts, and words the refusal for a job that
 * needs too much. A limit of 0 bytes is never stored as a number to use: it is worked out from the
 * machine's memory at each call. Parsing and printing share powers of 1024, so K means KiB here.
 */
#include "io/memory_limit.h"

#include <cmath>
#include <cstdio>

#include "platform/memory.h"

namespace tf1::engine {

std::uint64_t MemoryLimit::value() const {
    if (bytes != 0) return bytes;
    const std::uint64_t physical = platform::physical_memory();
    // A reported size of 0 counts as unknown and gives 2 GiB; the 64-bit operand keeps 2 << 30 =
    // 2147483648 from overflowing an int.
    return physical != 0 ? physical / 2 : std::uint64_t{2} << 30;
}

std::string MemoryLimit::text() const {
    // The hint about the option belongs to the two default wordings only; a limit the user set
    // just names what was given.
    const std::string how = !given.empty() ? "set by " + given
                                            : (platform::physical_memory() != 0 ? "half of this computer's memory; "
                                                                                : "the default; ") +
                                                  option + " raises it";
    return byte_size_text(value()) + " (" + how + ")";
}

std::string byte_size_text(std::uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double x = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stopping at unit 5 keeps the index inside the table; the largest 64-bit count is about 16
    // EiB.
    while (x >= 1024 && unit < 5) {
        x /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, x < 10 ? "%.2f %s" : x < 100 ? "%.1f %s" : "%.0f %s", x, units[unit]);
    return text;
}

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
    std::size_t digits = 0;
    bool point = false;
    while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || (text[digits] == '.' && !point))) {
        point = point || text[digits] == '.';
        ++digits;
    }
    if (digits == 0 || digits > 24 || text.substr(0, digits) == ".") return std::nullopt;
    double number = 0, scale = 1;
    bool fraction = false;
    for (const char c : text.substr(0, digits)) {
        if (c == '.') {
            fraction = true;
            continue;
        }
        // For "1.5" the 1 is taken first, then scale drops to 0.1 and 5 * 0.1 is added.
        if (fraction) number += (scale /= 10) * (c - '0');
        else number = number * 10 + (c - '0');
    }
    std::string_view unit = text.substr(digits);
    double factor = 1;
    if (!unit.empty()) {
        static const char letters[] = "KMGT";
        const char u = static_cast<char>(unit.front() >= 'a' ? unit.front() - 'a' + 'A' : unit.front());
        int power = 0;
        for (int k = 0; k < 4; ++k)
            if (letters[k] == u) power = k + 1;
        // A bare "512B" ends here, since B is accepted only after one of the four letters.
        if (power == 0) return std::nullopt;
        unit.remove_prefix(1);
        if (unit != "" && unit != "B" && unit != "b" && unit != "iB" && unit != "ib") return std::nullopt;
        factor = std::ldexp(1.0, 10 * power);
    }
    const double bytes = std::floor(number * factor);
    // A result of 0 is refused because MemoryLimit reads 0 as the default; the upper bound keeps
    // the cast in range. "1.5G" passes as 1610612736.
    if (!(bytes >= 1) || bytes >= 0x1p63) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

std::string beyond_limit_text(std::uint64_t needed, const MemoryLimit& limit) {
    return "about " + byte_size_text(needed) + ", more than the memory limit of " + limit.text();
}

}  // namespace tf1::engine
