// What a data file's time column says of its sampling: the sample time when
// the samples are evenly spaced, else where the spacing breaks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tf1::engine {

struct TimeColumn {
    std::string name;             // the column as reports name it ("'t'"); empty: no time column read
    std::string header;           // its header name ("t"; empty without one)
    std::size_t column = 0;       // its 1-based number
    std::size_t samples = 0;
    double mean_step = 0;         // (last - first) / (samples - 1), seconds
    std::optional<double> step;   // the sample time, when every step is within the tolerance of the mean
    std::string uneven;           // else where it breaks: "line 58 comes 8 s after line 57, where the steps are 4 s"
};

// A step counts as even when it lies within 1% of the median step, or
// less than the last digit the times were written with (`unit`) from the
// mean step, which is what rounding the times to that digit does: times of
// 0.033, 0.067, 0.100 s are 30 Hz sampling written in milliseconds.  The
// sample time is the mean step to 12 significant digits, all that written
// times carry (0.1, not 0.09999999999999999).
TimeColumn time_column_spacing(std::string name, const std::vector<double>& seconds,
                               const std::vector<std::size_t>& lines, double unit);

}  // namespace tf1::engine
