// The four IEEE rounding modes, set for the duration of a scope.
#pragma once

#include <cfenv>

namespace tf1::test {

struct RoundingMode {
    int fe;
    const char* name;
};

inline constexpr RoundingMode kRoundingModes[] = {
    {FE_TONEAREST, "ToNearest"},
    {FE_UPWARD, "Upward"},
    {FE_DOWNWARD, "Downward"},
    {FE_TOWARDZERO, "TowardZero"},
};

class ScopedRounding {
public:
    explicit ScopedRounding(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~ScopedRounding() { std::fesetround(saved_); }
    ScopedRounding(const ScopedRounding&) = delete;
    ScopedRounding& operator=(const ScopedRounding&) = delete;

private:
    int saved_;
};

}  // namespace tf1::test
