// The delay search's record for the report (chosen by delay_choice.h), and
// the largest delay a record allows.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/form.h"

namespace tf1::engine {

struct DelayCandidate {
    std::size_t delay = 0;
    // The output-error residual sum of squares in the fit's units (the data
    // divided by powers of two, numerics/problem_scale.h): compared there, so
    // that the choice is the same for the data times any power of two.
    double scaled_rss = 0;
    int rss_exponent = 0;  // the data's RSS is scaled_rss * 2^rss_exponent
    // In the data's units: infinite or zero where a double cannot hold it.
    double rss() const { return std::ldexp(scaled_rss, rss_exponent); }
    // Its fit on the difference equation (b0 and b1 scaled as the screen
    // fitted them, a1 as it is) and whether it converged.
    std::vector<double> params;
    bool converged = false;
};

struct DelaySearch {
    std::size_t max = 0;          // delays 0..max were screened
    bool max_limited = false;     // max was lowered to what the record allows
    std::size_t first_max = 0;    // the range first screened, 0..first_max, before any extension
    std::size_t limit = 0;        // how far it could be extended
    bool at_edge = false;         // the chosen delay is max: a longer one was not looked at
    std::vector<DelayCandidate> fitted;  // in increasing delay
    // The delays the data cannot reject against the lowest RSS: n ln(RSS_d /
    // RSS_min) at most the 95% point of chi-square(1), in increasing delay.
    std::vector<std::size_t> plausible;
    std::string how;                     // how they were fitted and one chosen, for the report
};

// The likelihood-ratio bound of the plausible delays: chi-square(1) at 95%.
inline constexpr double kPlausibleDelayBound = 3.841458820694124;

// A delay or a decimation must leave at least this many samples driven by
// the input for each parameter: with fewer, a fit "converges" to whatever
// the few samples allow (an unstable pole from 34 samples, say).
inline constexpr std::size_t kDrivenPerParameter = 10;

// The largest delay that leaves kDrivenPerParameter p samples driven by
// the input (0 when n is shorter than that).

// Where the input's influence first shows: the first lag l in 0..last whose
// |sum_k dy_(k+l) du_k| (d the first difference, which takes the operating
// point off) comes within 10% of the largest (a periodic input echoes it half a
// period later): for a lag behind a dead time of D samples the differenced
// response to each move of u peaks at D or D + 1.  O(n last).
std::size_t input_influence_lag(const std::vector<double>& u, const std::vector<double>& y, std::size_t last);
// |sum_k dy_(k+l) du_k| for l = 0..last (while l < the series' length), each
// sum in increasing k; 0 where it is not finite.
std::vector<double> lagged_cross_sums(const std::vector<double>& du, const std::vector<double>& dy, std::size_t last);

std::size_t largest_usable_delay(Form form, std::size_t n);

}  // namespace tf1::engine
