// The normalised correlation of two series, lag by lag, for the pictures of
// the residual tests.
#pragma once

#include <vector>

namespace tf1::engine {

// c[k] = sum_t (e_t - mean e)(o_(t-lag) - mean o) / sqrt(sum (e - mean e)^2 sum (o - mean o)^2)
// for lag = first_lag + k, k = 0 .. last_lag - first_lag: e against `other`
// `lag` samples earlier.  Empty when either series has no spread (or is not
// finite) or the lags do not fit in the series.
std::vector<double> correlation_series(const std::vector<double>& e, const std::vector<double>& other, int first_lag,
                                       int last_lag);

}  // namespace tf1::engine
