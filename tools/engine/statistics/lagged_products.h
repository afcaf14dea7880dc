// Sums of lagged products for a range of lags in one pass over the series.
#pragma once

#include <span>
#include <vector>

namespace tf1::engine {

// s[k] = sum_{t=lag}^{n-1} a_t b_(t-lag) for lag = first_lag + k,
// k = 0 .. last_lag - first_lag (0 for a lag of n or more), each summed in
// increasing t, exactly as a loop over that lag alone would sum it.  Taken
// together the lags are independent chains of additions, which the
// processor overlaps; lag by lag, each sum waits on its own additions.
// a and b have the same length; 0 <= first_lag <= last_lag.
std::vector<double> lagged_products(std::span<const double> a, std::span<const double> b, int first_lag, int last_lag);

}  // namespace tf1::engine
