// The memory a run may take: what a fit of n samples is expected to need is
// compared with it before the work starts, so that an endless or huge input
// ends with a message instead of the system's out-of-memory killer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tf1::engine {

struct MemoryLimit {
    std::uint64_t bytes = 0;   // 0: the default, half of this computer's memory
    std::string given;         // the option as the user gave it ("--max-memory 2G"); empty: the default
    std::string option = "--max-memory";  // how the front spells the option that raises it
    std::uint64_t value() const;
    // "11.5 GiB (half of this computer's memory; --max-memory raises it)".
    std::string text() const;
};

// "100 bytes", "64.0 KiB", "2.00 GiB".
std::string byte_size_text(std::uint64_t bytes);

// "2147483648", "512M", "1.5G", "4T" (powers of 1024; K, M, G, T in either
// case, an optional B or iB after them); nothing for anything else or 0.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

// An estimate of memory as text with the limit: "about 3.2 GiB, more
// than the memory limit of 2.00 GiB (...)".
std::string beyond_limit_text(std::uint64_t needed, const MemoryLimit& limit);

}  // namespace tf1::engine
